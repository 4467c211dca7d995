// SPDX-License-Identifier: GPL-3.0-or-later
// The spot locator on arbitrary frames, scan rectangles and thresholds, reached as the frame
// handlers reach it: the coarse scan finds the first bright grid pixel, the locator measures
// the spot around it. The box it gives lies inside the frame, or is the empty box.
#include "FuzzSupport.h"

#include "tracking/SpotLocator.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Small frames most of the time (fast, and every edge is near); the camera's own size too.
    const bool fullSize = in.ConsumeIntegralInRange(0, 7) == 0;
    const std::int32_t w = fullSize ? 640 : in.ConsumeIntegralInRange<std::int32_t>(1, 96);
    const std::int32_t h = fullSize ? 480 : in.ConsumeIntegralInRange<std::int32_t>(1, 96);
    brivanta::CameraRect rect;
    rect.left = in.ConsumeIntegralInRange<std::int32_t>(-700, 700);
    rect.top = in.ConsumeIntegralInRange<std::int32_t>(-500, 500);
    rect.right = in.ConsumeIntegralInRange<std::int32_t>(-700, 1400);
    rect.bottom = in.ConsumeIntegralInRange<std::int32_t>(-500, 1000);
    const auto threshold = in.ConsumeIntegral<std::uint8_t>();
    const auto variant = static_cast<brivanta::CoarseScanVariant>(in.ConsumeIntegralInRange(0, 2));

    // The frame: the input's bytes repeated over the picture (a pattern the fuzzer controls
    // everywhere), on a background that the input also picks.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3u,
                                     in.ConsumeIntegral<std::uint8_t>());
    const std::vector<std::uint8_t> pattern = in.ConsumeRemainingBytes<std::uint8_t>();
    if (!pattern.empty()) {
        const std::size_t stride = pattern.size() < pixels.size() ? pixels.size() / pattern.size() : 1;
        for (std::size_t i = 0; i < pattern.size() && i * stride < pixels.size(); ++i)
            pixels[i * stride] = pattern[i];
    }
    const brivanta::FrameView frame{w, h, pixels.data()};

    const auto hit = brivanta::CoarseScan(frame, rect, threshold, variant);
    if (!hit)
        return 0;
    FUZZ_CHECK(hit->x >= 0 && hit->x < w && hit->y >= 0 && hit->y < h);
    // The eraser steps 3840 bytes a row pair, which are picture rows only 640 pixels wide:
    // on a narrower frame its hit is another pixel, and the locator's precondition fails.
    const bool pictureRows = variant != brivanta::CoarseScanVariant::Eraser || w == 640;
    if (pictureRows)
        FUZZ_CHECK(frame.Green(hit->x, hit->y) >= threshold);
    else if (frame.Green(hit->x, hit->y) < threshold)
        return 0;
    const brivanta::SpotBox box = brivanta::LocateSpot(frame, rect, *hit, threshold);
    if (box.IsEmpty())
        return 0;
    FUZZ_CHECK(box.minX >= 0 && box.minX <= box.maxX && box.maxX < w);
    FUZZ_CHECK(box.minY >= 0 && box.minY <= box.maxY && box.maxY < h);
    return 0;
}
