// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/PenMenus.h"

#include "annotation/ToolbarIds.h"

namespace brivanta {

// Translates the popups' command ids into colours and widths and back, and records which item is
// marked. An id is accepted only within its inclusive range, and its distance from the first id is
// the table index. The Choose functions update only this record; the palette and preset ones also
// return the value for the caller to apply.
std::optional<std::uint32_t> PaletteColor(int commandId) {
    if (commandId < toolbar_id::FirstColor || commandId > toolbar_id::LastColor)
        return std::nullopt;
    return kPaletteColors[static_cast<std::size_t>(commandId - toolbar_id::FirstColor)];
}

std::optional<std::int32_t> PresetWidth(int commandId) {
    if (commandId < toolbar_id::FirstWidth || commandId > toolbar_id::LastWidth)
        return std::nullopt;
    return kPresetWidths[static_cast<std::size_t>(commandId - toolbar_id::FirstWidth)];
}

// The first equal entry wins; a colour outside the palette gets the custom item's id.
int PenMenuState::ColorIdOf(std::uint32_t color) {
    for (std::size_t i = 0; i < kPaletteColors.size(); ++i)
        if (kPaletteColors[i] == color)
            return toolbar_id::FirstColor + static_cast<int>(i);
    return toolbar_id::CustomColor;
}

namespace {
// Widths up to 7 map by offset, 3 to 122 and 7 to 126; from 8 on the caller's own "none" value is
// returned.
int WidthIdOf(std::int32_t width, int none) { return width <= 7 ? width + 119 : none; }
} // namespace

void PenMenuState::Reset(std::uint32_t color, std::int32_t width, bool transparent) {
    colorId_ = ColorIdOf(color);
    widthId_ = WidthIdOf(width, kNoWidthAtStart);
    transparent_ = transparent;
    customColor_ = false; // no mark when first built, whatever the colour
    customWidth_ = width > 7;
}

std::uint32_t PenMenuState::ChoosePaletteColor(int commandId) {
    // An id outside the palette yields colour 0, yet is still stored as the selection.
    const std::uint32_t color = PaletteColor(commandId).value_or(0);
    colorId_ = commandId;
    customColor_ = false;
    return color;
}

void PenMenuState::ChooseCustomColor(std::uint32_t color) {
    colorId_ = ColorIdOf(color);
    // A custom colour that equals a palette entry marks that entry instead, and the custom flag
    // stays off.
    customColor_ = colorId_ == toolbar_id::CustomColor;
}

std::int32_t PenMenuState::ChoosePresetWidth(int commandId) {
    const std::int32_t width = PresetWidth(commandId).value_or(3);
    widthId_ = commandId;
    customWidth_ = false;
    return width;
}

void PenMenuState::ChooseCustomWidth(std::int32_t width) {
    widthId_ = WidthIdOf(width, kNoWidthCustom);
    customWidth_ = width > 7;
}

// The two follow-ups exclude each other: a choice made in Mouse mode only selects the pen, while
// one made in Pen mode with no clear pending only hides and redraws.
PopupFollowUp FollowUpOfPopup(bool chosen, TrackingMode selected, bool clearPending) {
    PopupFollowUp next;
    next.SelectPen = chosen && selected != TrackingMode::Pen;
    // In mouse mode no ink comes back (as when the toolbar hides by a gesture).
    next.HideAndRedraw = !clearPending && !next.SelectPen && selected != TrackingMode::Mouse;
    return next;
}

} // namespace brivanta
