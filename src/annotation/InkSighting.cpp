#include "annotation/InkSighting.h"

namespace brivanta {

InkSighting SightInk(const FrameView& frame, const CalibrationTable& table, std::uint8_t threshold,
                     CoarseScanVariant variant) noexcept {
    const PixelRect scan = table.ScanRect();
    const CameraRect rect{scan.left, scan.top, scan.right, scan.bottom};
    const std::optional<CameraPoint> hit = CoarseScan(frame, rect, threshold, variant);
    InkSighting s;
    if (!hit)
        return s;
    const SpotBox box = LocateSpot(frame, rect, *hit, threshold);
    s.Centre = box.Centre();
    // The empty box means "no spot measured": like the mouse handler, it maps nowhere.
    const LookupResult mapped =
        box.IsEmpty() ? LookupResult{} : table.Lookup(s.Centre.x, s.Centre.y);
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
