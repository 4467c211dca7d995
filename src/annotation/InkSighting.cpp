// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/InkSighting.h"

#include "tracking/SpotMapping.h"

namespace brivanta {

// Turns one camera frame into a screen point in steps that each feed the next: a coarse scan
// inside the table's rectangle finds a first pixel, the spot is measured from there, and its box
// is mapped through the table. A scan without a hit returns early with the default NoLight.
InkSighting SightInk(const FrameView& frame, const CalibrationTable& table, std::uint8_t threshold,
                     CoarseScanVariant variant) noexcept {
    const PixelRect scan = table.ScanRect();
    const CameraRect rect{scan.left, scan.top, scan.right, scan.bottom};
    const std::optional<CameraPoint> hit = CoarseScan(frame, rect, threshold, variant);
    InkSighting s;
    if (!hit)
        return s;
    const SpotBox box = LocateSpot(frame, rect, *hit, threshold);
    // The empty box means "no spot measured": like the mouse handler, it maps nowhere.
    const MappedSpot spot = MapSpot(frame, box, table);
    // Set before the status is examined, so Outside and Hole carry the centre too, while Screen
    // keeps its default for both.
    s.Centre = spot.Centre;
    const LookupResult mapped = spot.Mapped;
    switch (mapped.Status) {
    case LookupStatus::Outside:
        s.What = InkSighting::Kind::Outside;
        break;
    case LookupStatus::Unknown:
        s.What = InkSighting::Kind::Hole;
        break;
    case LookupStatus::Mapped:
        s.What = InkSighting::Kind::Inside;
        s.Screen = mapped.Point;
        break;
    }
    return s;
}

} // namespace brivanta
