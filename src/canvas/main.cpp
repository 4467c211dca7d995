// SPDX-License-Identifier: GPL-3.0-or-later
// Snapsheet: the frozen-screen canvas. Brivanta starts it as "Snapsheet <window id>" with its
// toolbar's X window id, and "Snapsheet <window id> WxH+X+Y" when it works on one monitor of
// the screen; it photographs the screen (that monitor), covers it with the photograph and
// obeys Brivanta's "Brivanta Screen Draw" commands until command 1 ends it.
#include "canvas/CSnapsheetCanvas.h"
#include "canvas/SnapsheetCanvas.h"
#include "platform/DesktopPhotograph.h"
#include "platform/DisplayServerChoice.h"
#include "platform/Log.h"
#include "platform/Monitors.h"
#include "platform/ParentProcess.h"
#include "platform/qt/QtMessageBoxes.h"
#include "platform/x11/DesktopWindowsX11.h"
#include "platform/x11/MessageReceiverX11.h"
#include "platform/x11/WindowSystemX11.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QtGlobal>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace brivanta;

namespace {
constexpr int kParentWatchMs = 250;

// The canvas works in the X server's pixels: its window covers the photographed area exactly
// and paints the photograph 1:1. The toolkit's scaling (a scale factor in the environment, or
// a desktop's Xft.dpi of 192) would make the window and the picture twice as large, so the
// user would see a zoomed part of the desktop frozen under the ink. Set before the
// application object reads it.
void UseDevicePixels() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
}

} // namespace

int main(int argc, char** argv) {
    // An empty command line: not started by Brivanta, nothing to do.
    if (argc < 2 || argv[1][0] == '\0')
        return 0;
    const std::optional<WindowId> peer = canvas::ParsePeerWindow(argv[1]);
    if (!peer)
        Log(logcat::Canvas, std::string("no peer window in \"") + argv[1] + "\": reports go nowhere");

    UseDevicePixels();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto windows = WindowSystemX11::Open();
    auto receiver = MessageReceiverX11::Open();
    auto desktop = DesktopWindowsX11::Open();
    if (!windows || !receiver || !desktop) {
        Log(logcat::Canvas, "no X display: no canvas");
        return 1;
    }

    // The monitor to cover; the whole screen without one (or with text that is no area).
    std::optional<ScreenArea> monitor;
    if (argc >= 3) {
        monitor = ParseAreaGeometry(argv[2]);
        if (!monitor)
            Log(logcat::Canvas, std::string("no monitor in \"") + argv[2] + "\": covering the whole screen");
    }

    // The desktop Brivanta chose (passed down to us), else what the environment tells: on a
    // Wayland desktop the screen is read from the compositor, and the window lies over the
    // native windows only when no window manager handles it.
    const char* chosen = std::getenv("BRIVANTA_DISPLAY_SERVER");
    const DisplayServerKind kind =
        ChooseDisplayServer(CurrentDisplaySession(chosen ? chosen : "")).Kind;
    // Inside any Wayland session (even one where XWayland was chosen) XWayland's root window
    // holds none of the native windows: the photograph is the compositor's.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const DisplayServerKind photographed =
        wayland && *wayland ? DisplayServerKind::Wayland : kind;

    // The photograph comes first: no window of ours exists yet, so it shows the desktop alone.
    std::string why;
    QImage shot = PhotographDesktop(photographed, monitor, &why);
    if (shot.isNull())
        Log(logcat::Canvas, "the screen could not be read: " + why);
    if (!shot.isNull() && shot.format() != QImage::Format_RGB32)
        shot = shot.convertToFormat(QImage::Format_RGB32);
    const ScreenBitmap bitmap{reinterpret_cast<const std::uint32_t*>(shot.constBits()), shot.width(),
                              shot.height(), shot.bytesPerLine()};
    std::optional<canvas::Photograph> photograph =
        shot.isNull() ? std::nullopt : canvas::Photograph::Take(bitmap);
    if (!photograph) {
        // Without its photograph the canvas would freeze nothing: refuse to make it.
        Log(logcat::Canvas, shot.isNull() ? "the screen could not be photographed: no canvas"
                                          : "no memory for the screen's photograph (" +
                                                std::to_string(shot.width()) + " x " +
                                                std::to_string(shot.height()) + "): no canvas");
        return 1;
    }
    shot = QImage();

    CSnapsheetCanvas canvas(std::move(*photograph), peer, *windows, *desktop,
                            kind == DisplayServerKind::Wayland);
    // The secret that Brivanta gave us for our reports; the programs we might start do not
    // need it.
    if (const char* seal = std::getenv("BRIVANTA_CANVAS_SEAL")) {
        canvas.SetSeal(std::strtoull(seal, nullptr, 16));
        ::unsetenv("BRIVANTA_CANVAS_SEAL");
    }
    if (monitor)
        canvas.SetOrigin(monitor->left, monitor->top);
    // A board shows its plain background from the first picture on.
    if (const char* background = std::getenv(screen_draw::kBackgroundVariable)) {
        if (!canvas.SetBackground(std::atoi(background)))
            Log(logcat::Canvas, std::string("no background \"") + background + "\": showing the photograph");
        ::unsetenv(screen_draw::kBackgroundVariable);
    }
    // Commands reach any of our windows: a broadcast also arrives at the toolkit's own
    // helper windows, and the canvas must end whichever of them it reaches first.
    receiver->Subscribe(message::ScreenDraw, [&canvas](WindowId, std::int32_t code, std::int32_t value, MessageSeal) {
        canvas.OnScreenDraw(code, value);
    });
    if (!canvas.Start()) {
        QtMessageBoxes boxes;
        (void)boxes.Show("Failed to Create Vosquel Window)", "Snapsheet", MessageButtons::Ok);
        // Runs on without a canvas until command 1 reaches one of its windows.
    }
    // Brivanta killed outright sends no command 1: the canvas would freeze the screen for
    // good. It ends once the program that started it has gone.
    const ParentProcess parent;
    QTimer parentWatch;
    QObject::connect(&parentWatch, &QTimer::timeout, [&parent] {
        if (parent.Gone()) {
            Log(logcat::Canvas, "the program that started the canvas has gone: ending");
            QCoreApplication::quit();
        }
    });
    parentWatch.start(kParentWatchMs);
    const int code = QApplication::exec();
    Log(logcat::Canvas, "ended");
    return code;
}
