// Resource and control identifiers of the program (see res/).
#pragma once

inline constexpr int IDD_MAIN = 102;
inline constexpr int IDR_MAINFRAME = 128;  // icon
inline constexpr int IDB_BANNER = 131;     // bitmap, also the picture control
inline constexpr int IDC_LINK_HAND = 132;  // cursor

// The tab control sits on the "both" page, like the source and destination captions (1016, 1017),
// so switching pages never hides it.
inline constexpr int IDC_PAGE_TABS = 1000;
// Each page's source edit, destination edit and run button make up one PageCommand. Both pages
// share one template, so every id here must stay distinct.
inline constexpr int IDC_ENCRYPT_SOURCE = 1001;
inline constexpr int IDC_ENCRYPT_DEST = 1002;
inline constexpr int IDC_COMPRESS_SOURCE = 1003;
inline constexpr int IDC_COMPRESS_DEST = 1004;
inline constexpr int IDC_BROWSE_ENCRYPT_SOURCE = 1005;
inline constexpr int IDC_STRENGTH = 1006;
inline constexpr int IDC_ENCRYPT = 1007;
inline constexpr int IDC_COMPRESS = 1008;
inline constexpr int IDC_BROWSE_ENCRYPT_DEST = 1009;
inline constexpr int IDC_BROWSE_COMPRESS_SOURCE = 1010;
inline constexpr int IDC_BROWSE_COMPRESS_DEST = 1011;
inline constexpr int IDC_SOURCE_CAPTION = 1016;
inline constexpr int IDC_DEST_CAPTION = 1017;
inline constexpr int IDC_STRENGTH_LABEL = 1018;
inline constexpr int IDC_STRENGTH_CAPTION = 1019;
inline constexpr int IDC_AUTHOR = 1020;
inline constexpr int IDC_EMAIL_CAPTION = 1021;
inline constexpr int IDC_EMAIL = 1023;
inline constexpr int IDC_ABOUT = 1024;
inline constexpr int IDC_HOME_PAGE = 1025;
inline constexpr int IDC_INFO_GROUP = 1026;
