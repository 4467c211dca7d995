// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brivanta::toolbar_id {

// Controls of the toolbar window, top to bottom.
inline constexpr int Position = 1085;      ///< moves the toolbar to the other screen edge
inline constexpr int Mouse = 1086;         ///< mode radio
inline constexpr int Pen = 1087;           ///< mode radio
inline constexpr int Eraser = 1088;        ///< mode radio
inline constexpr int PenWidth = 1078;      ///< opens the width popup
inline constexpr int PenColor = 1079;      ///< opens the colour popup
inline constexpr int CleanScreen = 1080;   ///< screen command
inline constexpr int ScreenCapture = 1081; ///< screen command
inline constexpr int RedrawScreen = 1082;  ///< screen command
inline constexpr int Undo = 1091;          ///< takes back the last step of the ink
inline constexpr int Redo = 1092;          ///< does the last undone step again
inline constexpr int SoftKeyboard = 1083;  ///< screen command
inline constexpr int Canvas = 1090;        ///< check button: the frozen-screen canvas on or off

// Commands of the colour and width popups (menu 172).
inline constexpr int Transparency = 32793;
inline constexpr int CustomColor = 32795;
inline constexpr int CustomWidth = 32796;
inline constexpr int FirstColor = 106; ///< 106 to 121: the palette, in menu order
inline constexpr int LastColor = 121;
inline constexpr int FirstWidth = 122; ///< 122 to 126: widths 3 to 7 (id = width + 119)
inline constexpr int LastWidth = 126;

} // namespace brivanta::toolbar_id
