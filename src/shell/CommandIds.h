// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brivanta::cmd {

// Command ids as the menus, dialogs and a second instance send them.
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int AboutSystemMenu = 16; ///< main dialog's window menu; 16..31 open About
inline constexpr int Exit = 32773;
inline constexpr int Calibration = 32788;
inline constexpr int About = 32798;
inline constexpr int DistanceHigh = 32800;   ///< "Threshold" 150
inline constexpr int DistanceMiddle = 32801; ///< "Threshold" 210
inline constexpr int DistanceLow = 32802;    ///< "Threshold" 230
inline constexpr int MouseOnlyOn = 32803;    ///< "Operation Mode" 1
inline constexpr int MouseOnlyOff = 32804;   ///< "Operation Mode" 0
inline constexpr int ProjectionDistance = 32805;
inline constexpr int MouseMode = 32806;
inline constexpr int Camera = 32807; ///< the camera dialog

} // namespace brivanta::cmd
