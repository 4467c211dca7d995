// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationTable.h"
#include "capture/CGrabberCallback.h"
#include "tracking/SpotLocator.h"

#include <cstdint>

namespace brivanta {

/// Where the drawing handlers found the pen's light in one frame.
struct InkSighting {
    enum class Kind {
        NoLight, ///< no grid pixel reached the threshold
        Outside, ///< the spot's centre lies outside the calibrated region
        Hole,    ///< inside the region, but the table has no screen point there
        Inside,  ///< Screen is the mapped point
    };
    Kind What = Kind::NoLight;
    CameraPoint Centre{}; ///< the spot's centre (Outside, Hole, Inside)
    PixelPoint Screen{};  ///< Inside only
};

/// Scans `frame` on the grid of the table's ScanRect, measures the spot and maps its centre,
/// as the pen and eraser handlers do.
[[nodiscard]] InkSighting SightInk(const FrameView& frame, const CalibrationTable& table,
                                   std::uint8_t threshold, CoarseScanVariant variant) noexcept;

/// Gives the acquired frame slot back when it leaves scope: once, whichever way the handler
/// returns.
class FrameSlotReturn {
public:
    explicit FrameSlotReturn(CGrabberCallback& grabber) noexcept : grabber_(grabber) {}
    ~FrameSlotReturn() { grabber_.ReleaseFrame(); }
    FrameSlotReturn(const FrameSlotReturn&) = delete;
    FrameSlotReturn& operator=(const FrameSlotReturn&) = delete;

private:
    CGrabberCallback& grabber_;
};

} // namespace brivanta
