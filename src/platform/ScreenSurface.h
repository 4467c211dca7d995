// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Only declared here: the logic that includes this header needs no Qt include path, and the
// painting callers (which do use Qt) include <QPainter> and <QImage> themselves.
class QPainter;
class QImage;

namespace brivanta {

/// A rectangle of screen pixels: left and top inclusive, right and bottom exclusive.
struct ScreenArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    [[nodiscard]] constexpr std::int32_t Width() const noexcept { return right - left; }
    [[nodiscard]] constexpr std::int32_t Height() const noexcept { return bottom - top; }
    /// True when the area holds no pixel (also when right < left or bottom < top).
    [[nodiscard]] constexpr bool Empty() const noexcept { return right <= left || bottom <= top; }
    /// The pixels of both areas; empty when they do not overlap.
    [[nodiscard]] constexpr ScreenArea Intersected(const ScreenArea& o) const noexcept {
        ScreenArea r{left > o.left ? left : o.left, top > o.top ? top : o.top,
                     right < o.right ? right : o.right, bottom < o.bottom ? bottom : o.bottom};
        return r.Empty() ? ScreenArea{} : r;
    }
    /// The smallest area that holds the pixels of both (an empty one adds nothing).
    [[nodiscard]] constexpr ScreenArea United(const ScreenArea& o) const noexcept {
        if (Empty())
            return o;
        if (o.Empty())
            return *this;
        return {left < o.left ? left : o.left, top < o.top ? top : o.top,
                right > o.right ? right : o.right, bottom > o.bottom ? bottom : o.bottom};
    }

    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

/// Adds `area` to `areas`, rectangles that do not overlap: the part of `area` that none of
/// them holds is added as up to four rectangles for each one it overlaps, so that every pixel
/// is in one rectangle at most (an area painted again must not be painted twice). Past
/// `limit` rectangles they become the one that holds them all. An empty area adds nothing.
void AddToAreas(std::vector<ScreenArea>& areas, const ScreenArea& area, std::size_t limit = 256);

/// Paints on the picture of a screen area. The painter's coordinates are screen pixels (the
/// surface translates it), its clip is the area, and it starts without antialiasing.
using ScreenPainter = std::function<void(QPainter& painter)>;

/// The whole screen as one drawing surface, over every window, the way a screen device
/// context draws: what is painted lies over the windows until something repaints there.
///
/// How the surface reaches the screen is the implementation's business (the root window of
/// a server without a compositing manager; an overlay window on a composited desktop): the
/// callers only see screen pixels. Every operation may be called from any thread; they run
/// one at a time.
class ScreenSurface {
public:
    virtual ~ScreenSurface() = default;

    /// The whole screen: (0, 0) to its width and height in pixels. (The program's surface is
    /// the monitor it works on, see MonitorSurface: its screen is that monitor.)
    [[nodiscard]] virtual ScreenArea Bounds() = 0;

    /// Reads `area` from the screen, lets `paint` paint on it and puts it back: the pixels
    /// that `paint` leaves alone stay as they were. The part of `area` outside the screen is
    /// left out. False when nothing could be drawn (an empty area, the server refused).
    virtual bool Draw(const ScreenArea& area, const ScreenPainter& paint) = 0;

    /// Draw for a `paint` that only lays colour over what is there (anti-aliased ink, source
    /// over): the same pixels, but the surface may paint on a transparent layer and lay that
    /// over the screen, without reading the screen back first.
    virtual bool DrawOver(const ScreenArea& area, const ScreenPainter& paint) {
        return Draw(area, paint);
    }

    /// Draw for a `paint` whose every change is an AND into the pixels (the highlighter's
    /// mask operation): the same pixels, but the surface may paint on a white picture and AND
    /// that into the screen, without reading the screen back first.
    virtual bool DrawAnd(const ScreenArea& area, const ScreenPainter& paint) {
        return Draw(area, paint);
    }

    /// One of Draw, DrawOver and DrawAnd, for the surfaces that pass them on to another.
    using DrawCall = bool (ScreenSurface::*)(const ScreenArea&, const ScreenPainter&);

    /// What the user sees in `area` (clipped to the screen) as a 32-bit RGB image; a null
    /// image when the area is empty or the server refused.
    [[nodiscard]] virtual QImage CopyRegion(const ScreenArea& area) = 0;

    /// What the user sees on the whole screen; a null image on failure.
    [[nodiscard]] virtual QImage Screenshot() = 0;

    /// Makes every window and the desktop repaint itself, so that anything drawn straight
    /// on the screen disappears.
    virtual void RepaintAll() = 0;

    /// The same for the windows and the desktop within `area` only.
    virtual void Repaint(const ScreenArea& area) = 0;

    /// Forgets what this surface keeps of its drawing apart from the windows within `area`
    /// (an overlay's picture), so that a screenshot there shows the windows alone. A surface
    /// that draws straight onto the windows keeps nothing apart: there it does nothing at all.
    virtual void ClearSeparateDrawing(const ScreenArea& area) { (void)area; }

    /// Calls `read` with what this surface keeps of its drawing apart from the windows (an
    /// overlay's picture): the premultiplied ARGB pixels of the area `where`, transparent
    /// where nothing was drawn. Not at all when it keeps nothing apart, or nothing is drawn.
    using SeparateDrawingReader = std::function<void(const QImage& pixels, const ScreenArea& where)>;
    virtual void ReadSeparateDrawing(const SeparateDrawingReader& read) { (void)read; }

    /// True when the drawing lies apart from the windows, on an overlay: putting a whole
    /// screenshot back would then freeze the windows' pictures under it, so callers put back
    /// only the pixels they changed.
    [[nodiscard]] virtual bool KeepsDrawingApart() { return false; }

    /// Adds to `areas` (see AddToAreas) the parts of the screen that something other than
    /// this surface repainted since the last call, where a window opened, closed, moved or
    /// painted itself over what was drawn there: everything repainted before the call is in
    /// it. What RepaintAll and Repaint made the windows repaint, meant to wipe the drawing,
    /// is left out. False, leaving `areas` alone, when this surface cannot tell, or when its
    /// drawing lies apart from the windows and nothing of it is wiped.
    virtual bool TakeRepaintedAreas(std::vector<ScreenArea>& areas) {
        (void)areas;
        return false;
    }

    /// How many times RepaintAll made the windows repaint so far, wiping what was drawn over
    /// them. (Repaint wipes a part, which its caller paints again as it needs.)
    [[nodiscard]] virtual std::uint64_t Wipes() { return 0; }
};

} // namespace brivanta
