// The program's two addresses, here and nowhere else.
#pragma once

inline constexpr char kHomePageUrl[] = "https://tarvik.example.org/";
inline constexpr char kContactEmail[] = "dravel@example.org";
