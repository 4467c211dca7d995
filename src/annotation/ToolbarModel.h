// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/TrackingMode.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace brivanta {

/// A rectangle of screen pixels: left and top inclusive, right and bottom exclusive (a point
/// on the right or bottom edge lies outside, as for a window rectangle).
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    [[nodiscard]] constexpr bool Contains(std::int32_t x, std::int32_t y) const noexcept {
        return x >= left && x < right && y >= top && y < bottom;
    }

    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

/// The annotation toolbar's state without its window: what the buttons show and what the
/// mode workers read of the toolbar.
///
/// The Qt toolbar window writes it on the user-interface thread (and shows it); the mode
/// operations write the mode and the radio checks; the mouse and drawing handlers read the
/// selected mode, the rectangle, the visibility and MenuOpen on their workers without any
/// wait. Every value is therefore an atomic (the rectangle, four values that must agree, sits
/// behind a short lock).
class ToolbarModel {
public:
    /// Pen values in the settings' units: colour 0x00BBGGRR, width in pixels.
    static constexpr std::uint32_t kDefaultPenColor = 0xFF0000;
    static constexpr std::int32_t kDefaultPenWidth = 3;

    ToolbarModel() = default;
    ToolbarModel(const ToolbarModel&) = delete;
    ToolbarModel& operator=(const ToolbarModel&) = delete;

    /// The selected tracking mode; Mouse until a mode start changes it.
    [[nodiscard]] TrackingMode SelectedMode() const noexcept {
        return selectedMode_.load(std::memory_order_relaxed);
    }
    void SetSelectedMode(TrackingMode mode) noexcept {
        selectedMode_.store(mode, std::memory_order_relaxed);
    }

    /// Checks one of the mode radios 1086, 1087, 1088 and unchecks the other two (they are
    /// one group). False, changing nothing, for any other id.
    bool CheckRadio(std::int32_t radioId) noexcept;
    /// The checked mode radio (1086 to 1088); 1086 at first.
    [[nodiscard]] std::int32_t CheckedRadio() const noexcept {
        return checkedRadio_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] bool RadioChecked(std::int32_t radioId) const noexcept {
        return CheckedRadio() == radioId;
    }

    /// The toolbar window's screen rectangle, refreshed by every dock; empty before the first.
    [[nodiscard]] ScreenRect ToolbarRect() const;
    void SetToolbarRect(const ScreenRect& rect);

    /// The toolbar window is shown.
    [[nodiscard]] bool Visible() const noexcept { return visible_.load(std::memory_order_relaxed); }
    void SetVisible(bool on) noexcept { visible_.store(on, std::memory_order_relaxed); }

    /// The toolbar is hidden because "Operation Mode" 1 keeps it so (set when the start-up
    /// check passes in that mode); a request to show it is refused while the mode stays 1.
    [[nodiscard]] bool HiddenByMode() const noexcept {
        return hiddenByMode_.load(std::memory_order_relaxed);
    }
    void SetHiddenByMode(bool on) noexcept { hiddenByMode_.store(on, std::memory_order_relaxed); }

    /// `MenuOpen`: a toolbar menu, dialog, redraw or save is in progress.
    [[nodiscard]] bool MenuOpen() const noexcept {
        return menuOpen_.load(std::memory_order_relaxed);
    }
    void SetMenuOpen(bool on) noexcept { menuOpen_.store(on, std::memory_order_relaxed); }

    /// `CanvasOpen`: the frozen-screen canvas runs or is wanted (the check of button 1090).
    [[nodiscard]] bool CanvasOpen() const noexcept {
        return canvasOpen_.load(std::memory_order_relaxed);
    }
    void SetCanvasOpen(bool on) noexcept { canvasOpen_.store(on, std::memory_order_relaxed); }

    /// The canvas shows the white or black board (its pages' ink is the canvas list's),
    /// not the frozen desktop. Set only while CanvasOpen is.
    [[nodiscard]] bool BoardShown() const noexcept {
        return boardShown_.load(std::memory_order_relaxed);
    }
    void SetBoardShown(bool on) noexcept { boardShown_.store(on, std::memory_order_relaxed); }

    /// `CurrentPenColor`, 0x00BBGGRR. Only the 24 colour bits are kept: a value from the
    /// settings file with higher bits set must not reach the drawing.
    [[nodiscard]] std::uint32_t CurrentPenColor() const noexcept {
        return penColor_.load(std::memory_order_relaxed);
    }
    void SetCurrentPenColor(std::uint32_t color) noexcept {
        penColor_.store(color & 0x00FFFFFFu, std::memory_order_relaxed);
    }
    /// `CurrentPenWidth`, pixels, 1 to 100: a width out of that range (from the settings file)
    /// is taken as the nearest end.
    [[nodiscard]] std::int32_t CurrentPenWidth() const noexcept {
        return penWidth_.load(std::memory_order_relaxed);
    }
    void SetCurrentPenWidth(std::int32_t width) noexcept {
        penWidth_.store(width < 1 ? 1 : width > 100 ? 100 : width, std::memory_order_relaxed);
    }
    /// `PenTransparent`: strokes are drawn like a highlighter.
    [[nodiscard]] bool PenTransparent() const noexcept {
        return penTransparent_.load(std::memory_order_relaxed);
    }
    void SetPenTransparent(bool on) noexcept {
        penTransparent_.store(on, std::memory_order_relaxed);
    }

private:
    std::atomic<TrackingMode> selectedMode_{TrackingMode::Mouse};
    std::atomic<std::int32_t> checkedRadio_{mode_radio::Mouse};
    mutable std::mutex rectLock_;
    ScreenRect rect_; // guarded by rectLock_
    std::atomic<bool> visible_{false};
    std::atomic<bool> menuOpen_{false};
    std::atomic<bool> hiddenByMode_{false};
    std::atomic<bool> canvasOpen_{false};
    std::atomic<bool> boardShown_{false};
    std::atomic<std::uint32_t> penColor_{kDefaultPenColor};
    std::atomic<std::int32_t> penWidth_{kDefaultPenWidth};
    std::atomic<bool> penTransparent_{false};
};

} // namespace brivanta
