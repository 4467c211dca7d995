// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"

#include <cstdint>
#include <string>

struct wl_output;
struct zxdg_output_v1;
struct zxdg_output_manager_v1;

namespace brivanta::wayland {

/// One output of the compositor as wl_output and xdg-output describe it. Owns both proxies;
/// its listeners fill the fields as the events come (on the dispatch of its connection).
class WaylandOutput {
public:
    /// Takes the bound wl_output; `globalName` is its registry name.
    WaylandOutput(wl_output* output, std::uint32_t globalName);
    ~WaylandOutput();
    WaylandOutput(const WaylandOutput&) = delete;
    WaylandOutput& operator=(const WaylandOutput&) = delete;

    /// Asks xdg-output for the name and the logical place (once the manager is bound).
    void Describe(zxdg_output_manager_v1* manager);

    [[nodiscard]] wl_output* Proxy() const noexcept { return output_; }
    [[nodiscard]] std::uint32_t GlobalName() const noexcept { return globalName_; }
    /// The output's name ("HEADLESS-1", "DP-2"): xdg-output's, else wl_output's (version 4);
    /// empty when the compositor tells neither.
    [[nodiscard]] const std::string& Name() const noexcept;
    /// The output's size in its own pixels (the current mode, turned with the output's
    /// transform); empty before the compositor told the mode.
    [[nodiscard]] std::int32_t PixelWidth() const noexcept;
    [[nodiscard]] std::int32_t PixelHeight() const noexcept;
    /// Where the output lies in the compositor's logical space, and its logical size (the
    /// pixels divided by the scale); the pixel size at (0, 0) without xdg-output.
    [[nodiscard]] ScreenArea LogicalArea() const noexcept;
    /// The integer scale wl_output tells (1 when it tells none).
    [[nodiscard]] std::int32_t Scale() const noexcept { return scale_; }

private:
    struct Listeners; // the wl_output and xdg-output listeners, beside the fields they fill

    wl_output* output_;
    zxdg_output_v1* xdg_ = nullptr;
    std::uint32_t globalName_;
    std::string name_;
    std::string xdgName_;
    std::int32_t modeWidth_ = 0;
    std::int32_t modeHeight_ = 0;
    std::int32_t transform_ = 0;
    std::int32_t scale_ = 1;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::int32_t logicalWidth_ = 0;
    std::int32_t logicalHeight_ = 0;
};

} // namespace brivanta::wayland
