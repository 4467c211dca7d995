// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OutsideTypes.h"

namespace brivanta {

/// Entry point of the line-drawing library Smoothline and of its renderer "Antialias.so".
inline constexpr const char* kLineDrawEntry = "AA_GetFunctionTable";

inline constexpr std::size_t kLineSlotRegister = 0;
inline constexpr std::size_t kLineSlotUnregister = 1;
inline constexpr std::size_t kLineSlotDrawLine = 2;
inline constexpr std::size_t kLineSlotDrawPolyline = 3;

/// A point in device pixels, x then y.
struct LinePoint {
    std::int32_t x;
    std::int32_t y;
};

extern "C" {
/// Nonzero when the drawing library is ready.
typedef std::int32_t (*LineRegisterFn)(void);
typedef void (*LineUnregisterFn)(void);
/// Draws from start to end with the device context's pen and raster operation, leaving out
/// the end pixel. dc is the caller's drawing target (a brivanta::DeviceContext*).
typedef std::int32_t (*LineDrawLineFn)(void* dc, const LinePoint* start, const LinePoint* end);
/// Draws the connected segments through count points (nothing below 2).
typedef std::int32_t (*LineDrawPolylineFn)(void* dc, const LinePoint* points, std::int32_t count);
}

/// The four-slot table every line-drawing library hands out, in this order.
struct LineDrawTable {
    LineRegisterFn Register;         // slot 0
    LineUnregisterFn Unregister;     // slot 1
    LineDrawLineFn DrawLine;         // slot 2
    LineDrawPolylineFn DrawPolyline; // slot 3
};
static_assert(offsetof(LineDrawTable, DrawPolyline) == kLineSlotDrawPolyline * sizeof(TableSlotFn));
static_assert(sizeof(LineDrawTable) == 4 * sizeof(TableSlotFn));

extern "C" typedef const LineDrawTable* (*LineDrawEntryFn)(std::int32_t enable);

} // namespace brivanta
