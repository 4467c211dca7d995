// SPDX-License-Identifier: GPL-3.0-or-later
#include "canvas/CSnapsheetCanvas.h"

#include "platform/Log.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <string>

namespace brivanta {

namespace {
// Set by main() as early as it can: the first full picture is timed from the program start.
QElapsedTimer& StartClock() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}
[[maybe_unused]] const bool g_clockStarted = (StartClock(), true);
} // namespace

CSnapsheetCanvas::CSnapsheetCanvas(canvas::Photograph photograph, std::optional<WindowId> peer,
                                   WindowSystem& windows, DesktopWindows& desktop, bool unmanaged)
    // A managed window raised over the applications when it appears, not an unmanaged one
    // and not one of the window manager's keep-above layer: the toolbar, its save dialog
    // and the on-screen keyboard are kept above, so they stay over the canvas, usable. A
    // window that later comes over the canvas is what the on-top check reports. It takes no
    // focus: window managers lift a focused window of the screen's size over the keep-above
    // layer as a full-screen one. On XWayland it is unmanaged after all: the compositor's
    // manager would tile it among the native windows, under any that floats or is full
    // screen, while it keeps XWayland's override-redirect windows above them all.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           (unmanaged ? Qt::X11BypassWindowManagerHint : Qt::WindowFlags())),
      photograph_(std::move(photograph)),
      picture_(reinterpret_cast<const uchar*>(photograph_.Pixels()), photograph_.Width(),
               photograph_.Height(), photograph_.Width() * 4, QImage::Format_RGB32),
      state_(peer), windows_(windows), desktop_(desktop) {
    setWindowTitle(QString::fromLatin1(screen_draw::kCanvasTitle));
    // Every pixel is painted by paintEvent: no background fill by the toolkit in between.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    onTop_.setObjectName(QStringLiteral("timer1841"));
    onTop_.setInterval(kOnTopPeriodMs);
    connect(&onTop_, &QTimer::timeout, this, &CSnapsheetCanvas::CheckOnTop);
}

bool CSnapsheetCanvas::Start() {
    // The photograph fixes the canvas's size: it covers what was photographed, and one row
    // more below the screen's edge. An undecorated window exactly the screen's size counts
    // as full-screen to window managers (Openbox's "old-style full screen"), which lift it
    // over their keep-above layer, over the toolbar, whenever no other window has the focus.
    // Placed by its corner (north-west gravity): with the toolkit's static gravity, Fluxbox
    // takes the place for the inside of a frame and puts the window a title bar higher.
    resize(photograph_.Width(), photograph_.Height() + 1);
    move(left_, top_);
    // The native window exists from here on; it must refuse the focus and stay off the
    // taskbars before the window manager first sees it.
    if (winId() == 0)
        return false;
    const auto self = static_cast<WindowId>(winId());
    if (!desktop_.NeverFocus(self))
        Log(logcat::Canvas, "the canvas window could not refuse the focus");
    if (!desktop_.KeepOffTaskbar(self))
        Log(logcat::Canvas, "the canvas window could not be kept off the taskbar");
    show();
    raise();
    if (const std::optional<WindowId> peer = state_.Peer(); peer && desktop_.TopLevelOf(*peer))
        peerSeen_ = *peer;
    PlaceOverTheApplications();
    // The window manager has had a moment to map it: where it put it is checked.
    QTimer::singleShot(kPlacementCheckMs, this, &CSnapsheetCanvas::KeepPlacement);
    for (const canvas::Report& r : state_.StartReports(static_cast<WindowId>(winId()))) {
        if (r.code == screen_draw::Code::OnTop)
            onTop_.start();
        Send(r);
    }
    return true;
}

void CSnapsheetCanvas::PlaceOverTheApplications() {
    const auto self = static_cast<WindowId>(winId());
    // Over the applications, under the toolbar that started it (and so under the toolbar's
    // dialogs): the toolbar stays usable on the canvas. The toolbar is hidden while the
    // canvas starts: until it shows again, the canvas is raised over the applications, the
    // one that has the focus included, and stacked under the toolbar once it is there.
    const std::optional<WindowId> peer = state_.Peer();
    stacked_ = peer && desktop_.StackBelow(self, *peer);
    if (!stacked_ && !raised_)
        raised_ = desktop_.Raise(self);
}

void CSnapsheetCanvas::KeepPlacement() {
    const auto self = static_cast<WindowId>(winId());
    if (!stacked_)
        PlaceOverTheApplications();
    (void)desktop_.KeepOffTaskbar(self);
    // A window manager may have made it smaller than asked, to leave its panel free (IceWM),
    // or put it elsewhere: asked again a few times, as a pager asks.
    const QRect wanted(left_, top_, photograph_.Width(), photograph_.Height() + 1);
    if (geometry() == wanted || placementRequests_ >= kPlacementRequests)
        return;
    ++placementRequests_;
    const QRect now = geometry();
    Log(logcat::Canvas, "the window manager put the canvas at " + std::to_string(now.x()) + "," +
                            std::to_string(now.y()) + " " + std::to_string(now.width()) + "x" +
                            std::to_string(now.height()) + ": asking for the monitor's place again");
    (void)desktop_.MoveWindow(self, {wanted.left(), wanted.top(), wanted.left() + wanted.width(),
                                     wanted.top() + wanted.height()});
}

void CSnapsheetCanvas::Send(const canvas::Report& report) {
    const std::optional<WindowId> peer = state_.Peer();
    if (!peer)
        return; // no peer: reports go nowhere
    // A peer that has gone makes the send fail; that is not the canvas's business.
    (void)windows_.PostMessage(*peer, message::ScreenDraw, screen_draw::Value(report.code),
                               report.value, seal_);
}

void CSnapsheetCanvas::OnScreenDraw(std::int32_t code, std::int32_t value) {
    switch (state_.OnCommand(code, value)) {
    case canvas::CommandEffect::Quit:
        QCoreApplication::quit();
        break;
    case canvas::CommandEffect::RepaintAndReport:
        reportBackground_ = true;
        [[fallthrough]];
    case canvas::CommandEffect::Repaint:
        pendingRepaintCode_ = code;
        repaintClock_.start();
        update();
        break;
    case canvas::CommandEffect::None:
        break;
    }
}

void CSnapsheetCanvas::CheckOnTop() {
    // A canvas whose Brivanta has gone would freeze the screen for good, with nothing left
    // to end it: once its peer window was there, the canvas ends with it.
    if (const std::optional<WindowId> peer = state_.Peer()) {
        const bool there = desktop_.TopLevelOf(*peer).has_value();
        if (there) {
            peerSeen_ = *peer;
        } else if (peerSeen_ == *peer) {
            Log(logcat::Canvas, "the peer window has gone: ending");
            QCoreApplication::quit();
            return;
        }
    }

    KeepPlacement();
    const std::optional<WindowId> top =
        desktop_.TopLevelAt(left_ + photograph_.Width() / 2, top_ + photograph_.Height() / 2);
    // The window manager's frame stands for the canvas among the top-level windows.
    const std::optional<WindowId> self = desktop_.TopLevelOf(static_cast<WindowId>(winId()));
    const bool canvasThere = top && self && *top == *self;
    if (const auto report = state_.OnTopCheck(canvasThere))
        Send(*report);
}

void CSnapsheetCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    if (!state_.PaintsPhotograph()) {
        painter.fillRect(dirty, state_.Background() == screen_draw::Background::Black ? Qt::black : Qt::white);
    } else {
        // Whatever lies outside the photograph (a screen that grew since) stays white.
        if (!picture_.rect().contains(dirty))
            painter.fillRect(dirty, Qt::white);
        painter.drawImage(dirty.topLeft(), picture_, dirty);
        if (state_.FrameFlag() != 0) {
            // The band keeps the two highest bits of every colour channel (an AND with 192).
            painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            const QColor mask(QRgb(0xFF000000u | canvas::kEdgeBandMask));
            for (const ScreenArea& a : canvas::EdgeBandAreas(photograph_.Width(), photograph_.Height())) {
                const QRect strip = QRect(a.left, a.top, a.Width(), a.Height()).intersected(dirty);
                if (!strip.isEmpty())
                    painter.fillRect(strip, mask);
            }
        }
    }
    painter.end();
    if (!firstPainted_ && dirty.contains(rect())) {
        firstPainted_ = true;
        Log(logcat::Canvas, "first full picture " + std::to_string(StartClock().elapsed()) +
                                " ms after the start");
    }
    if (reportBackground_ && dirty.contains(rect())) {
        reportBackground_ = false;
        // Once this picture is on the screen: the peer paints its ink over it then.
        QTimer::singleShot(0, this, [this] {
            QGuiApplication::sync();
            Send({screen_draw::Code::Background, static_cast<std::int32_t>(state_.Background())});
        });
    }
    if (pendingRepaintCode_ != 0 && dirty.contains(rect())) {
        (void)repaintLines_.Write("repainted for command " + std::to_string(pendingRepaintCode_) + " in " +
                                std::to_string(repaintClock_.nsecsElapsed() / 1000) + " us");
        pendingRepaintCode_ = 0;
    }
}

void CSnapsheetCanvas::closeEvent(QCloseEvent* event) {
    // Asked to close by another program (the user has no way to): a canvas without its window
    // freezes nothing, so the program ends, and Brivanta sees it go.
    event->accept();
    Log(logcat::Canvas, "the canvas window was closed: ending");
    QCoreApplication::quit();
}

void CSnapsheetCanvas::mousePressEvent(QMouseEvent* event) {
    event->accept(); // presses on the canvas have no effect
}

} // namespace brivanta
