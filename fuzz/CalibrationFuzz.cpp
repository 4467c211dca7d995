// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration mapping built from arbitrary stored points, projector positions and
// target geometry (what an edited or damaged "Setting.ini" gives): the build and every
// lookup end, and the region's box stays inside the frame.
#include "FuzzSupport.h"

#include "calibration/CalibrationTable.h"
#include "platform/Log.h"
#include "settings/SettingsStore.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// Stored values come from the file as any 32-bit number; most inputs stay near the camera's
// picture so that the mapping itself gets exercised, not only its refusals.
std::int32_t Coordinate(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.ConsumeIntegral<std::int32_t>();
    case 1:
        return in.ConsumeIntegralInRange<std::int32_t>(-2000, 2000);
    default:
        return in.ConsumeIntegralInRange<std::int32_t>(0, 640);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brivanta::SetLogSink([](std::string_view, std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    brivanta::SettingsStore settings;
    for (auto& p : settings.GridPoints) {
        p.x = Coordinate(in);
        p.y = Coordinate(in);
    }
    for (auto& p : settings.SecondaryPoints) {
        p.x = Coordinate(in);
        p.y = Coordinate(in);
    }
    settings.ProjectorPosition = in.ConsumeBool() ? in.ConsumeIntegral<std::int32_t>()
                                                  : in.ConsumeIntegralInRange<std::int32_t>(0, 3);
    settings.CalibrationShiftX = Coordinate(in);
    settings.CalibrationShiftY = Coordinate(in);
    settings.CalibrationSize = Coordinate(in);

    brivanta::CalibrationTable table;
    table.LoadPoints(settings);
    table.ScreenWidth = in.ConsumeIntegralInRange<std::int32_t>(1, 8192);
    table.ScreenHeight = in.ConsumeIntegralInRange<std::int32_t>(1, 8192);
    const bool asAfterACalibration = in.ConsumeBool();
    if (asAfterACalibration) // what storing does before it writes the points
        table.ExtrapolateBorderPoints();
    (void)table.BuildCalibration(false);

    const brivanta::PixelRect box = table.CalibratedBox();
    FUZZ_CHECK(box.left >= 0 && box.top >= 0 && box.right <= 640 && box.bottom <= 480);
    FUZZ_CHECK(table.LookupTable().size() == 640u * 480u);
    while (in.remaining_bytes() >= 8) {
        const auto x = in.ConsumeIntegralInRange<std::int32_t>(-50, 700);
        const auto y = in.ConsumeIntegralInRange<std::int32_t>(-50, 530);
        (void)table.Lookup(x, y);
        (void)table.ClassifyOutside(x, y);
        (void)table.Entry(x, y);
    }
    return 0;
}
