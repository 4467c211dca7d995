// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/PenMenu.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cmath>

namespace brivanta {

namespace {

// Builds a popup whose items carry a command id in data() and, when self-painted, a colour or
// width in the dynamic property named here. Having that property is what makes paintEvent pass an
// item to PaintOwnerItem, after the base menu has painted. The style sizes those items through
// ItemSize, so layout and painting share one scale. Which item is current is not stored: the
// callback is asked at each paint.
constexpr const char* kOwnerValue = "brivantaOwnerValue";

/// Gives the self-painted items (a normal item without text or icon) their fixed size.
class OwnerItemStyle final : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            const auto* menu = qobject_cast<const PenMenu*>(widget);
            // Empty text and icon mark a self-painted item here, not the property, so giving one a
            // text would lose it the fixed size. A widget that is not a PenMenu gets the unscaled
            // size.
            if (item && item->menuItemType == QStyleOptionMenuItem::Normal &&
                item->text.isEmpty() && item->icon.isNull())
                return menu ? menu->ItemSize() : QSize(PenMenu::kItemWidth, PenMenu::kItemHeight);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

// Red sits in the low byte: 0x000080FF gives red 255, green 128, blue 0.
QColor FromColorRef(std::uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

/// A frame `t` pixels thick just inside r (r's own outermost pixels), as a frame rectangle
/// draws.
void Frame(QPainter& p, const QRect& r, const QColor& color, int t = 1) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), t), color);
    // QRect::bottom() is the last row inside, hence the + 1: with rows 0 to 14 and t = 2 the strip
    // starts at 14 - 2 + 1 = 13 and fills 13 and 14.
    p.fillRect(QRect(r.left(), r.bottom() - t + 1, r.width(), t), color);
    p.fillRect(QRect(r.left(), r.top(), t, r.height()), color);
    p.fillRect(QRect(r.right() - t + 1, r.top(), t, r.height()), color);
}

} // namespace

PenMenu::PenMenu(Kind kind, std::function<int()> current)
    : QMenu(nullptr), kind_(kind), current_(std::move(current)),
      style_(std::make_unique<OwnerItemStyle>()) {
    setObjectName(kind == Kind::Colors ? QStringLiteral("PenColorMenu")
                                       : QStringLiteral("LineSizeMenu"));
    // QWidget::setStyle takes no ownership, so style_ has to hold the style.
    setStyle(style_.get());
}

// Defined here because the header only forward-declares QProxyStyle, and the unique_ptr needs the
// complete type to delete it.
PenMenu::~PenMenu() = default;

QAction* PenMenu::AddOwnerItem(int commandId, std::uint32_t value) {
    QAction* action = addAction(QString());
    action->setData(commandId);
    action->setProperty(kOwnerValue, static_cast<qulonglong>(value));
    return action;
}

QAction* PenMenu::AddTextItem(int commandId, const QString& text) {
    QAction* action = addAction(text);
    action->setData(commandId);
    action->setCheckable(true);
    return action;
}

void PenMenu::SetScale(double scale) {
    // Anything not above 1, NaN included, becomes 1, so items never shrink below their base size.
    scale_ = scale > 1.0 ? scale : 1.0;
    // The toolkit keeps the items' sizes once worked out: out with them.
    updateGeometry();
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(this, &changed);
}

QSize PenMenu::ItemSize() const { return {Scaled(kItemWidth), Scaled(kItemHeight)}; }

int PenMenu::Scaled(int pixels) const {
    // Halves round away from zero: 15 pixels at scale 1.5 are 22.5 and become 23.
    return std::max(1, static_cast<int>(std::lround(pixels * scale_)));
}

QAction* PenMenu::Item(int commandId) const {
    // A separator carries no data, which toInt() reads as 0, so without the check a search for 0
    // could return one.
    for (QAction* a : actions())
        if (!a->isSeparator() && a->data().toInt() == commandId)
            return a;
    return nullptr;
}

void PenMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    QPainter painter(this);
    painter.setClipRegion(event->region());
    for (const QAction* action : actions())
        if (action->property(kOwnerValue).isValid())
            PaintOwnerItem(painter, action);
}

void PenMenu::PaintOwnerItem(QPainter& p, const QAction* action) const {
    const QRect r = actionGeometry(const_cast<QAction*>(action));
    if (r.isEmpty())
        return;
    const auto value = static_cast<std::uint32_t>(action->property(kOwnerValue).toULongLong());
    // Without a callback no item is marked as current.
    const bool isCurrent = current_ && current_() == action->data().toInt();
    const bool underPointer = activeAction() == action;
    const int t = Scaled(1); // a frame's thickness
    const QRect inner = r.adjusted(t, t, -t, -t);
    const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255);

    // The menu painted its own (empty) item here; the item paints all of it itself.
    p.fillRect(r, palette().color(QPalette::Button));
    if (kind_ == Kind::Colors) {
        const int in = Scaled(3);
        p.fillRect(r.adjusted(in, in, -in, -in), FromColorRef(value));
        if (underPointer) {
            Frame(p, r, blue, t);
            Frame(p, inner, white, t);
        }
        // Drawn after the white frame and in the same place, so a current swatch under the pointer
        // shows blue outside and red inside.
        if (isCurrent)
            Frame(p, inner, red, t);
        return;
    }
    // The bar as thick as the ink's width, which is in the screen's pixels whatever the scale.
    const int w = static_cast<int>(value);
    // Centres the bar: a width of 5 in an item 15 high leaves (15 - 5) / 2 = 5 rows above it.
    const int top = r.top() + (r.height() - w) / 2;
    const int side = Scaled(2);
    p.fillRect(QRect(r.left() + side, top, r.width() - 2 * side, w), Qt::black);
    // The red frame takes the outer edge unless the pointer's blue one is there, then moves inside
    // it so both stay visible.
    if (underPointer) {
        Frame(p, r, blue, t);
        if (isCurrent)
            Frame(p, inner, red, t);
    } else if (isCurrent) {
        Frame(p, r, red, t);
    }
}

} // namespace brivanta
