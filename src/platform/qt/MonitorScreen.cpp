// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/MonitorScreen.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace brivanta {

namespace {

// Finds the toolkit's screen for the monitor in use, converts between the two coordinate systems
// and places windows. LocateMonitor is the base of it: CentreOnMonitor, DialogMonitorGeometry and
// the show filter all start from its result. PlaceDialogsOn stores the monitor in g_dialogMonitor
// and at first installs the application-wide filter, which reads that variable at every show
// event, so a later call only has to swap the monitor.
std::shared_ptr<const CurrentMonitor> g_dialogMonitor; // user-interface thread only

class DialogPlacer final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && g_dialogMonitor) {
            // Installed on the application, the filter sees the events of objects of every kind;
            // the cast leaves only dialogs.
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && dialog->windowType() != Qt::Tool &&
                dialog->windowType() != Qt::Popup) {
                const QRect on = LocateMonitor(*g_dialogMonitor).Geometry;
                // The frame's centre decides: a dialog that straddles two monitors stays put as
                // long as its centre is on this one. An empty rectangle means there is no screen
                // to place it on.
                if (!on.isEmpty() && !on.contains(dialog->frameGeometry().center()))
                    CentreOnMonitor(*dialog, *g_dialogMonitor);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The far edges come from left plus width, because QRect::right() is one less than that. A 1920 x
// 1080 screen at (0, 0) with ratio 1.5 gives {0, 0, 2880, 1620}.
ScreenArea DevicePixels(const QScreen& s) {
    const QRect g = s.geometry();
    const qreal k = s.devicePixelRatio();
    const auto px = [k](int v) { return static_cast<std::int32_t>(std::lround(v * k)); };
    return {px(g.left()), px(g.top()), px(g.left() + g.width()), px(g.top() + g.height())};
}

// A match by name wins over one by place, and the place must agree in all four edges. Null tells
// LocateMonitor to work from the monitor's own area.
QScreen* ScreenShowing(const MonitorInfo& m) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!m.Name.empty())
        for (QScreen* s : screens)
            if (s->name().toStdString() == m.Name)
                return s;
    for (QScreen* s : screens)
        if (DevicePixels(*s) == m.Area)
            return s;
    return nullptr;
}

} // namespace

// Edges are rounded, not sizes, so rectangles that touch in toolkit units still touch in pixels.
// With Geometry.left() 1920, Ratio 2 and PixelScale 1, x 1930 and width 100 become 20 to 220.
ScreenArea MonitorOnScreen::ToMonitorPixels(const QRect& r) const {
    const qreal k = Ratio * PixelScale;
    const auto px = [k](int v) { return static_cast<std::int32_t>(std::lround(v * k)); };
    const int x = r.left() - Geometry.left();
    const int y = r.top() - Geometry.top();
    return {px(x), px(y), px(x + r.width()), px(y + r.height())};
}

// The same factor as in ToMonitorPixels, divided out; neither part of it may be zero. Rounding
// loses detail: at factor 2, pixels 19 and 20 both land 10 units from the monitor's left edge.
QPoint MonitorOnScreen::ToToolkit(ScreenPoint p) const {
    const qreal k = Ratio * PixelScale;
    return {Geometry.left() + static_cast<int>(std::lround(p.x / k)),
            Geometry.top() + static_cast<int>(std::lround(p.y / k))};
}

MonitorOnScreen LocateMonitor(const CurrentMonitor& monitor) {
    MonitorOnScreen where;
    // Read once, so that all the fields below describe the same monitor even if it changes
    // meanwhile.
    const std::optional<MonitorInfo> m = monitor.Get();
    if (m)
        where.PixelScale = m->PixelScale;
    QScreen* primary = QGuiApplication::primaryScreen();
    QScreen* screen = m ? ScreenShowing(*m) : primary;
    if (screen) {
        where.Screen = screen;
        where.Geometry = screen->geometry();
        where.WorkArea = screen->availableGeometry().intersected(where.Geometry);
        where.Ratio = screen->devicePixelRatio();
        where.Area = m ? m->Area : DevicePixels(*screen);
        return where;
    }
    // The toolkit has no screen of the monitor's (it lists outputs, or lags behind the server):
    // the monitor's own place, scaled as the primary screen is, with the desktop's work area.
    where.Screen = primary;
    where.Ratio = primary ? primary->devicePixelRatio() : 1.0;
    // Neither a monitor nor a primary screen: Geometry stays empty, which the callers test for.
    if (!m)
        return where;
    where.Area = m->Area;
    // Area is in X pixels, so only Ratio is divided out and not PixelScale: 2560 pixels at ratio 2
    // are 1280 units.
    const auto unit = [&where](int v) { return static_cast<int>(std::lround(v / where.Ratio)); };
    where.Geometry = QRect(unit(m->Area.left), unit(m->Area.top), unit(m->Area.Width()),
                           unit(m->Area.Height()));
    where.WorkArea = primary ? primary->availableVirtualGeometry().intersected(where.Geometry)
                             : where.Geometry;
    if (where.WorkArea.isEmpty())
        where.WorkArea = where.Geometry;
    return where;
}

void PlaceDialogsOn(std::shared_ptr<const CurrentMonitor> monitor) {
    const bool first = !g_dialogMonitor;
    g_dialogMonitor = std::move(monitor);
    // The application owns the filter and deletes it. It has to exist by the first call, since
    // later calls find a monitor stored and install nothing.
    if (first && qApp)
        qApp->installEventFilter(new DialogPlacer(qApp));
}

QRect DialogMonitorGeometry() {
    if (g_dialogMonitor)
        return LocateMonitor(*g_dialogMonitor).Geometry;
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

void CentreOnMonitor(QWidget& window, const CurrentMonitor& monitor) {
    const MonitorOnScreen where = LocateMonitor(monitor);
    if (where.Geometry.isEmpty())
        return;
    // The frame's size counts the title bar and borders, and move() places the frame too. A 400 x
    // 300 frame on a 1920 x 1080 monitor at (0, 0) goes to (759, 389).
    const QSize size = window.frameGeometry().size();
    window.move(where.Geometry.center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace brivanta
