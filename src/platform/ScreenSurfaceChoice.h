// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivanta {

/// The two ways of drawing "on the screen".
enum class ScreenSurfaceKind {
    Root,    ///< straight on the root window, over every window (no compositing manager)
    Overlay, ///< on a transparent full-screen window above all others (composited desktops)
};

/// The setting "Screen Surface": "auto" (the default, also for an empty value), "root" or
/// "overlay", without regard to case and blanks around it.
enum class ScreenSurfacePreference { Auto, Root, Overlay };

/// Empty for a value that is none of the three.
[[nodiscard]] std::optional<ScreenSurfacePreference> ParseScreenSurfacePreference(std::string_view text);

/// The surface in use and why, in words for the log.
struct ScreenSurfaceDecision {
    ScreenSurfaceKind Kind = ScreenSurfaceKind::Root;
    std::string Reason;
    friend bool operator==(const ScreenSurfaceDecision&, const ScreenSurfaceDecision&) = default;
};

/// What the screen needs right now.
struct ScreenSurfaceFacts {
    ScreenSurfacePreference Preference = ScreenSurfacePreference::Auto;
    bool CompositorRunning = false; ///< the selection _NET_WM_CM_S<screen> has an owner
    /// Why no overlay can be made on this server (no 32-bit visual, no input shapes); empty
    /// when it can, or when nobody tried yet.
    std::string OverlayUnavailable;
};

/// The overlay when the setting asks for it or, left to "auto", when a compositing manager
/// runs; the root window otherwise, and always when no overlay can be made.
[[nodiscard]] ScreenSurfaceDecision ChooseScreenSurface(const ScreenSurfaceFacts& facts);

[[nodiscard]] const char* ScreenSurfaceName(ScreenSurfaceKind kind) noexcept;

/// Something that reports whether a compositing manager runs, and each change, to the one
/// who made it (a callback given at its creation, called from a thread of its own). Ending
/// it stops the reports: after its destructor the callback is not called again.
class CompositorPresence {
public:
    virtual ~CompositorPresence() = default;
    /// True while a compositing manager owns the selection.
    [[nodiscard]] virtual bool Running() const = 0;
};

} // namespace brivanta
