// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace brivanta {

/// A function entry of a table as stored; each slot is cast to its own type before the call.
extern "C" typedef void (*TableSlotFn)(void);

/// A version record handed to a library's version check: four 16-bit numbers in a row.
struct VersionRecord {
    std::uint16_t Part[4];
};
static_assert(sizeof(VersionRecord) == 8);

} // namespace brivanta
