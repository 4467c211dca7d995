// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The canvas program's logic without a window system: the command line, the canvas's flags
// and its answers to the "Brivanta Screen Draw" commands, the on-top check, the photograph
// and the edge band's geometry. The window (CSnapsheetCanvas) paints and sends what this
// decides.
#include "platform/ScreenBitmap.h"
#include "platform/ScreenDrawProtocol.h"
#include "platform/ScreenSurface.h"
#include "platform/WindowSystem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace brivanta::canvas {

/// The peer window named by the command line, read the way "%d" reads it: leading blanks,
/// an optional sign, decimal digits; anything after them is left. Empty (no peer: reports go
/// nowhere) when there are no digits, when the number is not a positive X window id, or when
/// it does not fit.
[[nodiscard]] std::optional<WindowId> ParsePeerWindow(std::string_view text) noexcept;

/// The grey edge band: pixels within kEdgeBandWidth of an edge have each colour channel
/// ANDed with kEdgeBandMask (192: the two highest bits stay).
inline constexpr std::int32_t kEdgeBandWidth = 15;
inline constexpr std::uint32_t kEdgeBandMask = 0xC0C0C0u;

/// The band's four strips on a canvas of width x height pixels: top, bottom, left, right.
/// They do not overlap (left and right lie between top and bottom); strips of a canvas
/// smaller than twice the band are clipped to it and may be empty.
[[nodiscard]] std::array<ScreenArea, 4> EdgeBandAreas(std::int32_t width, std::int32_t height) noexcept;

/// A message to send to the peer: a code and its value.
struct Report {
    screen_draw::Code code;
    std::int32_t value;
    friend bool operator==(const Report&, const Report&) = default;
};

/// What the window does after a command.
enum class CommandEffect {
    None,
    Repaint,
    Quit,
    /// A whole repaint, then the report that the background is painted (code 16).
    RepaintAndReport,
};

/// The canvas's flags and peer, and what each command does to them.
class CanvasState {
public:
    explicit CanvasState(std::optional<WindowId> peer) : peer_(peer) {}

    /// Applies one received command (code, value): codes 1 to 6 and 16 as the protocol says,
    /// any other code changes nothing (16 with a value that names no background neither). Code 4 with a value that is no window id (0 or negative)
    /// leaves no peer.
    CommandEffect OnCommand(std::int32_t code, std::int32_t value) noexcept;

    /// The reports of a canvas that has just appeared as window `canvas`, in order: its window
    /// (4), ready (5) and the on-top flag (2). Empty without a peer.
    [[nodiscard]] std::array<Report, 3> StartReports(WindowId canvas) const noexcept;

    /// One on-top check: whether the canvas is the window at the screen centre now. The
    /// report when that changed since the last check (the flag starts at 1); empty otherwise.
    [[nodiscard]] std::optional<Report> OnTopCheck(bool canvasAtCentre) noexcept;

    /// Nonzero: paint the photograph; 0: only the white background.
    [[nodiscard]] std::int32_t ImageFlag() const noexcept { return imageFlag_; }
    /// Nonzero: the edge band over the photograph.
    [[nodiscard]] std::int32_t FrameFlag() const noexcept { return frameFlag_; }
    /// What the canvas shows beneath the ink (code 16); the photograph at start.
    [[nodiscard]] screen_draw::Background Background() const noexcept { return background_; }
    /// Sets it as code 16 does, without a repaint; false (nothing changed) for a value that
    /// names no background.
    bool SetBackground(std::int32_t value) noexcept;
    /// Whether the photograph is painted: the image flag is set and the background is the
    /// photograph. Otherwise the canvas is plain white or black.
    [[nodiscard]] bool PaintsPhotograph() const noexcept {
        return imageFlag_ != 0 && background_ == screen_draw::Background::Photograph;
    }
    /// The on-top flag as last checked.
    [[nodiscard]] std::int32_t OnTopFlag() const noexcept { return onTop_; }
    /// Where reports go; empty when nowhere.
    [[nodiscard]] std::optional<WindowId> Peer() const noexcept { return peer_; }

private:
    std::optional<WindowId> peer_;
    std::int32_t imageFlag_ = 1;
    std::int32_t frameFlag_ = 1;
    std::int32_t onTop_ = 1;
    screen_draw::Background background_ = screen_draw::Background::Photograph;
};

/// The photograph of the screen taken before the canvas appeared: 32-bit pixels 0xFFRRGGBB,
/// top row first, rows of exactly Width() pixels. Repaints copy it as it is, so it is kept in
/// the layout the screen's pictures have.
class Photograph {
public:
    /// Allocates `count` zero-filled pixels; null when the memory is not there.
    using Allocator = std::function<std::unique_ptr<std::uint32_t[]>(std::size_t count)>;

    /// The pixel block the system's allocator gives, without throwing.
    static std::unique_ptr<std::uint32_t[]> SystemAllocate(std::size_t count);

    /// Copies the screen's picture. Empty when the picture is empty or the pixel block
    /// could not be had (too large, or the allocator gave none).
    [[nodiscard]] static std::optional<Photograph> Take(const ScreenBitmap& screen,
                                                        const Allocator& allocate = SystemAllocate);

    [[nodiscard]] std::int32_t Width() const noexcept { return width_; }
    [[nodiscard]] std::int32_t Height() const noexcept { return height_; }
    [[nodiscard]] const std::uint32_t* Pixels() const noexcept { return pixels_.get(); }
    [[nodiscard]] std::uint32_t* Pixels() noexcept { return pixels_.get(); }
    [[nodiscard]] std::uint32_t At(std::int32_t x, std::int32_t y) const noexcept {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)];
    }

private:
    Photograph(std::unique_ptr<std::uint32_t[]> pixels, std::int32_t width, std::int32_t height)
        : pixels_(std::move(pixels)), width_(width), height_(height) {}

    std::unique_ptr<std::uint32_t[]> pixels_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

} // namespace brivanta::canvas
