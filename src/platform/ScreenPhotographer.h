// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace brivanta {

/// Takes whole-screen photographs again and again, as fast as a camera's frame rate asks,
/// for a simulated camera that looks at the real screen.
class ScreenPhotographer {
public:
    /// A photograph where it lies, valid until the next Take: 32-bit values 0xXXRRGGBB, top
    /// row first, a row StrideBytes after the one above it.
    struct Photo {
        const std::uint32_t* Pixels = nullptr;
        std::int32_t Width = 0;
        std::int32_t Height = 0;
        std::ptrdiff_t StrideBytes = 0;
    };

    virtual ~ScreenPhotographer() = default;

    /// Photographs the whole screen; an empty photo (no pixels) when the screen could not be
    /// read, with the reason in `error`.
    [[nodiscard]] virtual Photo Take(std::string& error) = 0;
};

/// A photographer of the X display `displayName` (empty: $DISPLAY), or null with the reason
/// in `error`.
[[nodiscard]] std::unique_ptr<ScreenPhotographer>
OpenScreenPhotographer(const std::string& displayName, std::string& error);

} // namespace brivanta
