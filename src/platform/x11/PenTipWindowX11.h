// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Monitors.h"
#include "platform/PenTipWindow.h"
#include "platform/x11/X11Display.h"

#include <memory>
#include <mutex>

namespace brivanta {

/// The pen-tip window as an override-redirect X window on a connection of its own: the
/// window manager neither decorates, moves nor focuses it, and the eraser worker moves it
/// without going through the toolkit's thread. The server fills it with its background
/// colour, so it needs no painting of ours; where it leaves, the server sends Expose to the
/// windows and the root beneath, which repaint and so wipe the ink.
class PenTipWindowX11 final : public PenTipWindow {
public:
    /// Empty when there is no X server.
    /// MoveTo's points are points of `monitor` (the whole screen while it has none).
    static std::unique_ptr<PenTipWindowX11> Open(std::shared_ptr<const CurrentMonitor> monitor = nullptr);
    ~PenTipWindowX11() override;
    PenTipWindowX11(const PenTipWindowX11&) = delete;
    PenTipWindowX11& operator=(const PenTipWindowX11&) = delete;

    bool Create(std::int32_t side) override;
    bool Exists() override;
    void MoveTo(std::int32_t x, std::int32_t y) override;
    void Show() override;
    void Repaint() override;
    void Destroy() override;

private:
    PenTipWindowX11(x11::DisplayPtr display, std::shared_ptr<const CurrentMonitor> monitor);
    void DestroyLocked();
    void TakeEventsLocked();

    std::mutex mutex_; // guards display_ and window_
    x11::DisplayPtr display_;
    std::shared_ptr<const CurrentMonitor> monitor_;
    unsigned long window_ = 0; // the X window; 0 while there is none
    unsigned long background_ = 0;
};

} // namespace brivanta
