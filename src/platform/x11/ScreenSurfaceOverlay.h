// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11EventThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace brivanta {

/// Drawing "on the screen" of a composited desktop: a full-screen, override-redirect window
/// with a 32-bit ARGB visual above all other windows, transparent wherever nothing was
/// drawn, and with an empty input region, so that every click and pointer motion goes to
/// the windows beneath it. (On such a desktop the compositing manager paints the screen
/// from the windows' own pictures: what is drawn on the root window flickers or stays
/// behind when the windows change.)
///
/// What the user sees is the desktop with the overlay on top, and that is what Draw paints
/// on and what CopyRegion and Screenshot return: the screen's picture from the root window
/// (which the compositing manager fills), with the overlay's own pixels laid over it. A
/// pixel that a drawing changes becomes an opaque pixel of the overlay; the ones it leaves
/// alone stay transparent. Repaint and RepaintAll clear the overlay there.
///
/// The window is mapped only while something is drawn on it, and whenever another window is
/// mapped or raised over it, it is raised again (following the stacking changes as the
/// server reports them on a connection and thread of its own, not polling).
///
/// One Xlib connection for the drawing, used under a mutex, as the root-window surface does.
class ScreenSurfaceOverlay final : public ScreenSurface {
public:
    /// Empty, with the reason in *whyNot (when given), when the server cannot show such a
    /// window: no display, no 32-bit TrueColor visual, no input shapes (SHAPE 1.1).
    static std::unique_ptr<ScreenSurfaceOverlay> Open(std::string* whyNot = nullptr);
    ~ScreenSurfaceOverlay() override;
    ScreenSurfaceOverlay(const ScreenSurfaceOverlay&) = delete;
    ScreenSurfaceOverlay& operator=(const ScreenSurfaceOverlay&) = delete;

    ScreenArea Bounds() override;
    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override;
    QImage CopyRegion(const ScreenArea& area) override;
    QImage Screenshot() override;
    void RepaintAll() override;
    void Repaint(const ScreenArea& area) override;
    void ClearSeparateDrawing(const ScreenArea& area) override;
    bool KeepsDrawingApart() override { return true; }
    void ReadSeparateDrawing(const SeparateDrawingReader& read) override;

    /// The overlay's X window id.
    [[nodiscard]] unsigned long WindowId() const noexcept { return window_; }
    /// True while the window is mapped (something is drawn on it).
    [[nodiscard]] bool Mapped() const noexcept { return mapped_.load(std::memory_order_acquire); }

    /// How long the compositing manager is given to show the desktop again after a part of
    /// the overlay was cleared, before the screen's picture of that part is trusted.
    static constexpr std::chrono::milliseconds kSettle{150};

private:
    struct Resources;
    explicit ScreenSurfaceOverlay(x11::DisplayPtr display);
    bool Create(std::string* whyNot);
    void StartWatching();
    void OnEvent(Display* d, XEvent& event);

    // What the user sees in `a`; *fromScreen (when given) false when the root window could
    // not be read and the picture holds the overlay's own pixels alone.
    QImage SeenLocked(const ScreenArea& a, bool* fromScreen = nullptr);
    bool PutLocked(const ScreenArea& a);
    void ClearLocked(const ScreenArea& area);
    void MapLocked();
    void UnmapLocked();
    void ResizeTo(int width, int height);
    void PutBack(const ScreenArea& area);

    std::atomic<bool> rootUnreadableSaid_{false};
    std::mutex mutex_; // guards display_, res_, the picture and the areas
    x11::DisplayPtr display_;
    std::unique_ptr<Resources> res_;
    unsigned long window_ = 0; // set once by Create
    unsigned long root_ = 0;
    std::atomic<bool> mapped_{false}; // written under mutex_, read by the event thread too
    ScreenArea drawn_;                // bounds of the overlay's opaque pixels; empty for none
    ScreenArea settling_;             // cleared lately: shown again by the compositing manager
    std::chrono::steady_clock::time_point settledAt_{};
    std::unique_ptr<x11::EventThread> watch_; // ends before anything it reaches
};

} // namespace brivanta
