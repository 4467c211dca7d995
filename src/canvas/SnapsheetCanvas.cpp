// SPDX-License-Identifier: GPL-3.0-or-later
#include "canvas/SnapsheetCanvas.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>

namespace brivanta::canvas {

// Turns raw input into values the canvas window can act on, without touching a window itself: text
// into a peer id, a size into edge strips, a received code into a CommandEffect, a screen bitmap
// into a tightly packed copy. CanvasState keeps what lasts between calls: OnCommand and
// SetBackground change the flags that painting reads, and OnTopCheck compares against the flag it
// stored last. Unusable input comes back as an empty optional or CommandEffect::None.
std::optional<WindowId> ParsePeerWindow(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // X window ids are 29-bit values; "%d" reads a 32-bit int.
    std::int32_t value = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // from_chars refuses a leading '+', so the sign is consumed beforehand. It does accept '-':
    // "+-5" yields -5 here, which the value <= 0 test turns away.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first || negative || value <= 0)
        return std::nullopt;
    return static_cast<WindowId>(value);
}

std::array<ScreenArea, 4> EdgeBandAreas(std::int32_t width, std::int32_t height) noexcept {
    const ScreenArea all{0, 0, std::max(width, 0), std::max(height, 0)};
    const std::int32_t b = kEdgeBandWidth;
    // On a 100 x 20 canvas the top strip takes rows 0 to 14 and the bottom one starts at max(5,
    // 15) = 15, so they never overlap; left and right run from 15 to 5 and cover no row.
    const std::array<ScreenArea, 4> strips{{
        {0, 0, all.right, b},                                   // top
        {0, std::max(all.bottom - b, b), all.right, all.bottom}, // bottom
        {0, b, b, all.bottom - b},                              // left
        {std::max(all.right - b, b), b, all.right, all.bottom - b}, // right
    }};
    std::array<ScreenArea, 4> clipped{};
    for (std::size_t i = 0; i < strips.size(); ++i)
        clipped[i] = strips[i].Intersected(all);
    return clipped;
}

CommandEffect CanvasState::OnCommand(std::int32_t code, std::int32_t value) noexcept {
    using screen_draw::Code;
    switch (static_cast<Code>(code)) {
    case Code::Quit:
        return CommandEffect::Quit;
    case Code::OnTop:
        // Received, this code sets the image flag; sent by StartReports and OnTopCheck, the same
        // code carries onTop_.
        imageFlag_ = value;
        return CommandEffect::None; // seen at the next repaint
    case Code::Repaint:
        return CommandEffect::Repaint;
    case Code::Window:
        peer_ = value > 0 ? std::optional<WindowId>(static_cast<WindowId>(value)) : std::nullopt;
        return CommandEffect::None;
    case Code::Ready:
        return CommandEffect::None;
    case Code::Frame:
        frameFlag_ = value;
        return CommandEffect::Repaint;
    case Code::Background:
        return SetBackground(value) ? CommandEffect::RepaintAndReport : CommandEffect::None;
    }
    return CommandEffect::None;
}

bool CanvasState::SetBackground(std::int32_t value) noexcept {
    using screen_draw::Background;
    // Checked before the cast, with Black as the highest value: a background added after it is
    // refused until this bound moves.
    if (value < 0 || value > static_cast<std::int32_t>(Background::Black))
        return false;
    background_ = static_cast<Background>(value);
    return true;
}

std::array<Report, 3> CanvasState::StartReports(WindowId canvas) const noexcept {
    using screen_draw::Code;
    // The window starts its on-top timer when it meets the OnTop entry, so that entry is needed
    // even without a peer.
    return {{{Code::Window, static_cast<std::int32_t>(canvas)},
             {Code::Ready, 0},
             {Code::OnTop, onTop_ != 0 ? 1 : 0}}};
}

std::optional<Report> CanvasState::OnTopCheck(bool canvasAtCentre) noexcept {
    const std::int32_t now = canvasAtCentre ? 1 : 0;
    if (now == onTop_)
        return std::nullopt;
    // Stored so that a lasting state is reported once: checks of false, false, true give 0,
    // nothing, 1.
    onTop_ = now;
    return Report{screen_draw::Code::OnTop, now};
}

std::unique_ptr<std::uint32_t[]> Photograph::SystemAllocate(std::size_t count) {
    return std::unique_ptr<std::uint32_t[]>(new (std::nothrow) std::uint32_t[count]());
}

std::optional<Photograph> Photograph::Take(const ScreenBitmap& screen, const Allocator& allocate) {
    if (screen.Empty())
        return std::nullopt;
    const auto width = static_cast<std::size_t>(screen.Width);
    const auto height = static_cast<std::size_t>(screen.Height);
    // Dividing avoids the overflow that multiplying could cause; it needs a nonzero height.
    if (width > std::numeric_limits<std::size_t>::max() / sizeof(std::uint32_t) / height)
        return std::nullopt;
    std::unique_ptr<std::uint32_t[]> pixels = allocate(width * height);
    if (!pixels)
        return std::nullopt;
    for (std::size_t y = 0; y < height; ++y) {
        // The stride counts bytes and may include padding: with width 3 and stride 16, row 2
        // starts at source byte 32 but at destination pixel 6.
        const auto* row = reinterpret_cast<const unsigned char*>(screen.Pixels) +
                          static_cast<std::ptrdiff_t>(y) * screen.StrideBytes;
        std::uint32_t* dst = pixels.get() + y * width;
        std::memcpy(dst, row, width * sizeof(std::uint32_t));
        for (std::size_t x = 0; x < width; ++x)
            dst[x] |= 0xFF000000u;
    }
    return Photograph(std::move(pixels), screen.Width, screen.Height);
}

} // namespace brivanta::canvas
