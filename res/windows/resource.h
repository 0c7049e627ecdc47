// Resource IDs of the Windows program, shared by tarnwick-updater.rc and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_UPDATEFIRMWARE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_BUTTON_UPDATE 1000
#define IDC_EDIT_DEVICE_VERSION 1008
#define IDC_EDIT_FILE_VERSION 1010
#define IDC_EDIT_DEVICE 1014
#define IDC_PROGRESS 1017

// The About entry of the system menu.
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
