# What every package of Tarnwick Updater says about itself.
set(CPACK_PACKAGE_NAME "tarnwick-updater")
set(CPACK_PACKAGE_VENDOR "Velmor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Velmor <support@velmor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Firmware updater for the Velmor Tarnwick for Zandrel USB accessory")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velmor.example/tarnwick/updater")
set(CPACK_STRIP_FILES ON)
