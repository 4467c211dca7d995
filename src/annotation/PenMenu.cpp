/*
 * A popup menu that paints its colour and line-width items itself, beside ordinary checkable text
 * items. An owner item has no text and carries its value as a dynamic property: the missing text
 * makes the menu's own style give it a fixed size, and the property makes the paint event draw
 * over it. Command ids are kept in each action's data, which serves both the lookup and the
 * marking of the current choice.
 */
#include "annotation/PenMenu.h"

#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace brivanta {

namespace {

// Its presence marks an owner item, whatever the value, so a black swatch with value 0 still
// counts.
constexpr const char* kOwnerValue = "brivantaOwnerValue";

/// Gives the self-painted items (a normal item without text or icon) their fixed size.
class OwnerItemStyle final : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item && item->menuItemType == QStyleOptionMenuItem::Normal &&
                item->text.isEmpty() && item->icon.isNull())
                return {PenMenu::kItemWidth, PenMenu::kItemHeight};
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

QColor FromColorRef(std::uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

/// A one-pixel frame just inside r (r's own outermost pixels), as a frame rectangle draws.
void Frame(QPainter& p, const QRect& r, const QColor& color) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
}

} // namespace

PenMenu::PenMenu(Kind kind, std::function<int()> current)
    : QMenu(nullptr), kind_(kind), current_(std::move(current)),
      style_(std::make_unique<OwnerItemStyle>()) {
    setObjectName(kind == Kind::Colors ? QStringLiteral("PenColorMenu")
                                       : QStringLiteral("LineSizeMenu"));
    // setStyle does not take ownership, so the menu keeps the style in style_.
    setStyle(style_.get());
}

PenMenu::~PenMenu() = default;

QAction* PenMenu::AddOwnerItem(int commandId, std::uint32_t value) {
    // The text must stay empty and no icon may be set, or OwnerItemStyle falls back to the
    // ordinary size.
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

QAction* PenMenu::Item(int commandId) const {
    // Separators are skipped because their unset data reads as 0 and would match a command id of
    // 0.
    for (QAction* a : actions())
        if (!a->isSeparator() && a->data().toInt() == commandId)
            return a;
    return nullptr;
}

void PenMenu::paintEvent(QPaintEvent* event) {
    // The base class paints first, since it draws the whole menu and would otherwise cover the
    // owner items.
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
    // Asked at each paint, so the mark follows the current choice without an update to the action.
    // With an empty callback no item is marked.
    const bool isCurrent = current_ && current_() == action->data().toInt();
    const bool underPointer = activeAction() == action;
    const QRect inner = r.adjusted(1, 1, -1, -1);
    const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255);

    // The menu painted its own (empty) item here; the item paints all of it itself.
    p.fillRect(r, palette().color(QPalette::Button));
    if (kind_ == Kind::Colors) {
        p.fillRect(r.adjusted(3, 3, -3, -3), FromColorRef(value));
        if (underPointer) {
            Frame(p, r, blue);
            Frame(p, inner, white);
        }
        // Drawn after the white frame and on the same pixels, so the current colour under the
        // pointer shows blue outside and red inside.
        if (isCurrent)
            Frame(p, inner, red);
        return;
    }
    const int w = static_cast<int>(value);
    // Centres a bar as thick as the line width: in an item 20 high, width 6 leaves 7 pixels above
    // and below.
    const int top = r.top() + (r.height() - w) / 2;
    p.fillRect(QRect(r.left() + 2, top, r.width() - 4, w), Qt::black);
    // The current width has its red frame on the outer edge, but moves it one pixel inwards when
    // the pointer's blue frame takes that edge.
    if (underPointer) {
        Frame(p, r, blue);
        if (isCurrent)
            Frame(p, inner, red);
    } else if (isCurrent) {
        Frame(p, r, red);
    }
}

} // namespace brivanta
