// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "canvas/SnapsheetCanvas.h"
#include "platform/DesktopWindows.h"
#include "platform/Log.h"
#include "platform/WindowSystem.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

namespace brivanta {

/// The canvas: one borderless, always-on-top window over the whole screen that paints the
/// photograph taken before it appeared (1:1, never the live screen), with the grey edge band
/// while the frame flag is set, and plain white while the image flag is 0. It obeys the
/// "Brivanta Screen Draw" commands and reports to its peer.
class CSnapsheetCanvas final : public QWidget {
    Q_OBJECT
public:
    /// The on-top check's timer id and period.
    static constexpr int kTimerOnTop = 1841;
    static constexpr int kOnTopPeriodMs = 500;
    /// The first check of where the window manager put the canvas, after the start.
    static constexpr int kPlacementCheckMs = 100;
    /// How often the canvas asks again for its place when the window manager put it elsewhere.
    static constexpr int kPlacementRequests = 3;

    /// `windows` sends the reports and `desktop` answers the on-top check; both must outlive
    /// the canvas. `unmanaged`: the window bypasses the window manager (override-redirect),
    /// as on XWayland, whose manager would tile it among the compositor's windows.
    CSnapsheetCanvas(canvas::Photograph photograph, std::optional<WindowId> peer,
                     WindowSystem& windows, DesktopWindows& desktop, bool unmanaged = false);

    /// Shows the canvas over the screen, tells the peer (window, ready, on-top) and starts
    /// the on-top check. False when the window could not be created.
    bool Start();

    /// Where the photograph's top-left corner lies on the X screen (the monitor's corner when
    /// the canvas covers one monitor); (0, 0) unless set before Start.
    void SetOrigin(std::int32_t left, std::int32_t top) { left_ = left; top_ = top; }

    /// The background shown from the start (code 16's values), for a board; false for a
    /// value that names none.
    bool SetBackground(std::int32_t value) { return state_.SetBackground(value); }

    /// The secret that goes with every report, by which the peer knows them as ours.
    void SetSeal(MessageSeal seal) { seal_ = seal; }

    /// One received command; Quit ends the event loop.
    void OnScreenDraw(std::int32_t code, std::int32_t value);

    /// The on-top check, also run by the timer. It also ends the program when the peer
    /// window, once there, has gone.
    void CheckOnTop();

    const canvas::CanvasState& State() const { return state_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Send(const canvas::Report& report);
    /// Under the peer's toolbar when it shows, else raised over the applications.
    void PlaceOverTheApplications();
    /// Stacked, off the taskbar and where it was asked to be, as far as the window manager
    /// lets it.
    void KeepPlacement();

    canvas::Photograph photograph_;
    QImage picture_; // a view of photograph_'s pixels, no copy
    canvas::CanvasState state_;
    WindowSystem& windows_;
    DesktopWindows& desktop_;
    QTimer onTop_;
    bool firstPainted_ = false;
    std::int32_t left_ = 0;
    std::int32_t top_ = 0;
    MessageSeal seal_ = 0;
    std::optional<WindowId> peerSeen_; // the peer window, once it was seen to exist
    bool stacked_ = false; // under the peer's toolbar once
    bool raised_ = false;  // raised over the applications while the toolbar was hidden
    int placementRequests_ = 0;
    bool reportBackground_ = false; // the next whole picture is reported to the peer (code 16)
    std::int32_t pendingRepaintCode_ = 0; // the command whose repaint is to be timed
    QElapsedTimer repaintClock_;
    // Commands may come many times a second: one timing line per couple of seconds is enough.
    LogRepeats repaintLines_{logcat::Canvas, std::chrono::seconds(2), 1, [this](std::chrono::milliseconds delay) {
        QTimer::singleShot(delay, this, [this] { repaintLines_.Flush(); });
    }};
};

} // namespace brivanta
