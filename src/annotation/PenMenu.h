// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>

#include <functional>
#include <memory>

class QProxyStyle;

namespace brivanta {

/// The colour and the width popups of the toolbar: a menu whose swatch and bar items paint
/// themselves. A swatch item is 110 x 15 pixels: its colour 3 pixels inside the item, a blue
/// and a white frame while under the pointer, and a red frame on the current colour. A bar
/// item is as large: a black bar as thick as its width, centred, a blue frame while under the
/// pointer and a red frame on the current width. The text items (transparency, custom colour,
/// custom width) are ordinary checkable menu items.
///
/// The menu's own mouse handling chooses the items, so a pen acting as the mouse chooses
/// them as the mouse does: press, move over the items, release on one.
class PenMenu final : public QMenu {
    Q_OBJECT
public:
    enum class Kind { Colors, Widths };
    static constexpr int kItemWidth = 110;
    static constexpr int kItemHeight = 15;

    /// current() answers the command id of the current item (SelectedColorId or
    /// SelectedWidthId) each time the items are painted.
    PenMenu(Kind kind, std::function<int()> current);
    ~PenMenu() override;

    /// Adds a swatch (Colors, value 0x00BBGGRR) or a bar (Widths, value in pixels) carrying
    /// commandId as its data.
    QAction* AddOwnerItem(int commandId, std::uint32_t value);
    /// Adds a checkable text item carrying commandId as its data.
    QAction* AddTextItem(int commandId, const QString& text);
    /// The item carrying commandId; null for none.
    QAction* Item(int commandId) const;

    /// Draws the self-painted items `scale` times as large (their size, insets and frames),
    /// as the popups grow with the toolbar's icons; 1 by default.
    void SetScale(double scale);
    /// An item's size at the current scale.
    [[nodiscard]] QSize ItemSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintOwnerItem(QPainter& painter, const QAction* action) const;

    /// `pixels` at the current scale, at least 1.
    [[nodiscard]] int Scaled(int pixels) const;

    Kind kind_;
    double scale_ = 1.0;
    std::function<int()> current_;
    std::unique_ptr<QProxyStyle> style_;
};

} // namespace brivanta
