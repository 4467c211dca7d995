// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/WindowSystem.h"

#include <cstdint>

namespace brivanta::screen_draw {

/// The codes (wParam) of the "Brivanta Screen Draw" message (message::ScreenDraw) between
/// Brivanta's toolbar and the canvas program Snapsheet. lParam carries the value; every
/// receiver answers 0 and ignores codes it does not know.
enum class Code : std::int32_t {
    /// To the canvas: end the program (lParam ignored). Brivanta broadcasts it to every
    /// top-level window, so that every running copy ends.
    Quit = 1,
    /// To the canvas: the new image flag (0 = paint white only), stored without a repaint.
    /// To the peer: 1 when the canvas has become the window at the screen centre, 0 when it
    /// stopped being it.
    OnTop = 2,
    /// To the canvas: erase and repaint the whole canvas (lParam ignored).
    Repaint = 3,
    /// To the canvas: the new peer window. To the peer: the canvas's own window.
    Window = 4,
    /// To the canvas: nothing. To the peer (lParam 0): the canvas is ready.
    Ready = 5,
    /// To the canvas: the new frame flag (the grey edge band), then a whole repaint.
    Frame = 6,
    /// To the canvas: what it shows beneath the ink (a Background value), then a whole
    /// repaint. To the peer: that background has been painted and is on the screen, so that
    /// ink painted now lies over it. A canvas that does not know the code ignores it.
    Background = 16,
};

/// The values of Code::Background.
enum class Background : std::int32_t {
    Photograph = 0, ///< the frozen screen (with the edge band while the frame flag is set)
    White = 1,
    Black = 2,
};

[[nodiscard]] constexpr std::int32_t Value(Code code) noexcept {
    return static_cast<std::int32_t>(code);
}

/// The canvas window's title.
inline constexpr const char* kCanvasTitle = "Brivanta Screen Capture";

/// The environment entry that gives a canvas its first background (a Background value in
/// decimal), so that a board never shows the photograph first.
inline constexpr const char* kBackgroundVariable = "BRIVANTA_CANVAS_BACKGROUND";

/// The canvas program's file in the program directory.
inline constexpr const char* kCanvasProgram = "Snapsheet";

} // namespace brivanta::screen_draw
