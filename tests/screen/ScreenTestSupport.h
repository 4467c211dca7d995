// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests of the screen surfaces share: the application, the user's screenshot of the
// root window, waiting while the windows handle their events, and the current-style target as
// it is painted and as the user must see it.
#include "calibration/TargetPainter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brivanta::testing {

inline constexpr QRgb kRed = 0xFFFF0000;
inline constexpr QRgb kGreen = 0xFF00FF00;
inline constexpr QRgb kBlue = 0xFF0000FF;

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "screen_display_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

/// The root window as `import` sees it, the way a user's screenshot tool would; null when
/// import fails.
inline QImage UserScreenshot() {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("brivanta-shot-" + std::to_string(::getpid()) + ".png"))
                                 .string();
    const std::string cmd = "import -window root " + file + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    QImage shot(QString::fromStdString(file));
    std::filesystem::remove(file);
    return shot.convertToFormat(QImage::Format_RGB32);
}

inline QRgb At(const QImage& i, int x, int y) { return i.pixel(x, y) | 0xFF000000; }

/// Lets the windows handle their events until `done` holds or the limit passes.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        App().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/// Lets the windows handle their events for that long.
inline void Pump(std::chrono::milliseconds span) {
    WaitFor([] { return false; }, span);
}

/// A current-style target at (l, t): a 17 x 17 square and its two lines.
inline std::vector<TargetShape> TargetAt(int l, int t) {
    using namespace target_style;
    TargetShape square;
    square.Kind = TargetShapeKind::Rectangle;
    square.Rect = {l, t, l + 17, t + 17};
    square.Pen = CurrentPen;
    square.Brush = CurrentBrush;
    TargetShape across;
    across.Kind = TargetShapeKind::Line;
    across.From = {l, t + 8};
    across.To = {l + 16, t + 8};
    across.Pen = CurrentPen;
    TargetShape down = across;
    down.From = {l + 9, t};
    down.To = {l + 9, t + 16};
    return {square, across, down};
}

/// The pixels of a target at (l, t) that tell it, offsets from its corner.
struct TargetPixel {
    int dx, dy;
    QRgb colour;
    const char* what;
};
inline constexpr TargetPixel kTargetPixels[] = {
    {0, 0, kRed, "outline, top left"},
    {16, 16, kRed, "outline, bottom right"},
    {1, 1, kGreen, "fill, top left"},
    {15, 15, kGreen, "fill, bottom right"},
    {4, 8, kRed, "the horizontal line"},
    {9, 4, kRed, "the vertical line"},
    {16, 8, kRed, "outline, where the line's end is left out"},
};

/// The shot shows the target at (l, t).
inline bool HasTarget(const QImage& shot, int l, int t) {
    for (const TargetPixel& p : kTargetPixels)
        if (At(shot, l + p.dx, t + p.dy) != p.colour)
            return false;
    return true;
}

/// Each pixel of the target at (l, t) is what it must be.
inline void ExpectTarget(const QImage& shot, int l, int t) {
    for (const TargetPixel& p : kTargetPixels)
        EXPECT_EQ(At(shot, l + p.dx, t + p.dy), p.colour)
            << p.what << " of the target at " << l << "," << t;
}

} // namespace brivanta::testing
