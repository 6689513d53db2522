// resource.h - identifiers of the program's resources, for the .rc file and the code
#pragma once

// Icons: the window's large and small icon.
#define IDI_APP_BIG 107
#define IDI_APP_SMALL 130

// Dialog templates.
#define IDD_MAIN 102
#define IDD_PASSWORD 131

// Controls of IDD_MAIN.
#define IDC_STATIC_TARGET -1
#define IDC_EDIT_TARGET 1000
#define IDC_BTN_SELECT_FOLDER 1001
#define IDC_BTN_EXTRACT 1002
#define IDC_CHK_OVERWRITE 1003
#define IDC_BTN_OPEN_FOLDER 1004
#define IDC_SEPARATOR 1005
#define IDC_PROGRESS 1008

// Controls of IDD_PASSWORD.
#define IDC_CHECK_HIDE_PASSWORD 1054
#define IDC_GROUP_PASSWORD 1069
#define IDC_STATIC_PASSWORD_MSG 1112
#define IDC_EDIT_PASSWORD 1330
