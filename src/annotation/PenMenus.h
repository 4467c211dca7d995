// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/TrackingMode.h"

#include <array>
#include <cstdint>
#include <optional>

namespace brivanta {

/// The colour popup's sixteen colours in menu order (commands 106 to 121), 0x00BBGGRR.
inline constexpr std::array<std::uint32_t, 16> kPaletteColors = {
    0x000000, 0x808080, 0x000080, 0x008080, 0x008000, 0x808000, 0x800000, 0x800080,
    0xFFFFFF, 0xC0C0C0, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF,
};

/// The width popup's presets (commands 122 to 126), pixels.
inline constexpr std::array<std::int32_t, 5> kPresetWidths = {3, 4, 5, 6, 7};

/// The pen width range of the drawing and of the custom width; colours keep 24 bits.
inline constexpr std::int32_t kMinPenWidth = 1;
inline constexpr std::int32_t kMaxPenWidth = 100;
[[nodiscard]] constexpr std::int32_t ClampPenWidth(std::int32_t width) noexcept {
    return width < kMinPenWidth ? kMinPenWidth : width > kMaxPenWidth ? kMaxPenWidth : width;
}
[[nodiscard]] constexpr std::uint32_t MaskPenColor(std::uint32_t color) noexcept {
    return color & 0x00FFFFFFu;
}

/// The palette colour of a command 106 to 121; empty for any other id.
[[nodiscard]] std::optional<std::uint32_t> PaletteColor(int commandId);
/// The preset width of a command 122 to 126; empty for any other id.
[[nodiscard]] std::optional<std::int32_t> PresetWidth(int commandId);

/// What the colour and width popups show of the pen values: the current item of each
/// (`SelectedColorId`, `SelectedWidthId`) and the check marks of the three text items.
/// User-interface thread only.
class PenMenuState {
public:
    /// The id that marks no width item: at start, and after a custom width above 7.
    static constexpr int kNoWidthAtStart = 128;
    static constexpr int kNoWidthCustom = 129;

    /// As the toolbar builds the menus from the pen values of the settings.
    void Reset(std::uint32_t color, std::int32_t width, bool transparent);

    /// A palette command (106 to 121): the colour it selects.
    std::uint32_t ChoosePaletteColor(int commandId);
    /// The custom colour dialog gave a colour (or was cancelled, leaving color as it was).
    void ChooseCustomColor(std::uint32_t color);
    /// A preset command (122 to 126): the width it selects.
    std::int32_t ChoosePresetWidth(int commandId);
    /// The line width dialog gave a width (or was cancelled, leaving it as it was).
    void ChooseCustomWidth(std::int32_t width);
    void SetTransparent(bool on) { transparent_ = on; }

    [[nodiscard]] int SelectedColorId() const { return colorId_; }
    [[nodiscard]] int SelectedWidthId() const { return widthId_; }
    /// Check marks of 32793 "Pen_Transparency", 32795 "Pen_Custom_Color",
    /// 32796 "Pen_Custom_LineSize".
    [[nodiscard]] bool TransparencyChecked() const { return transparent_; }
    [[nodiscard]] bool CustomColorChecked() const { return customColor_; }
    [[nodiscard]] bool CustomWidthChecked() const { return customWidth_; }

    /// 106 + the colour's place in the palette, or 32795 for a colour outside it.
    [[nodiscard]] static int ColorIdOf(std::uint32_t color);

private:
    int colorId_ = 0;
    int widthId_ = kNoWidthAtStart;
    bool transparent_ = false;
    bool customColor_ = false;
    bool customWidth_ = false;
};

/// What follows a closed colour or width popup.
struct PopupFollowUp {
    /// Switch to pen mode (a command was chosen in another mode).
    bool SelectPen = false;
    /// Hide the toolbar, let the desktop repaint and redraw the strokes the menu covered.
    bool HideAndRedraw = false;
};

/// chosen: the popup ended with a command; clearPending: the screen was cleaned and nothing
/// is to be redrawn. A mode change redraws anyway, so it skips the hide and redraw; in mouse
/// mode (a popup dismissed there) no ink is redrawn at all.
[[nodiscard]] PopupFollowUp FollowUpOfPopup(bool chosen, TrackingMode selected, bool clearPending);

} // namespace brivanta
