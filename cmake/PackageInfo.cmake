# What every package of Tarnwick Updater says about itself.
set(CPACK_PACKAGE_NAME "tarnwick-updater")
set(CPACK_PACKAGE_VENDOR "Velmor")
# The release's version (cmake/ReleaseVersion.cmake): the firmware's and the program's together.
set(CPACK_PACKAGE_VERSION "${TARNWICK_RELEASE_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Firmware updater for the Velmor Tarnwick for Zandrel USB accessory")
set(CPACK_STRIP_FILES ON)
