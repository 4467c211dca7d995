// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/v4l2/V4l2Queries.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace brivanta {

namespace {

// Asks a V4L2 node what it is and which modes it can capture, through an IoctlCall so no file
// descriptor appears here. EnumerateCameraModes walks the driver's formats, asks FrameSizes for
// the sizes of each format and FrameIntervals for the intervals of each size, and turns each
// combination into one flat CameraMode. Enumeration counts an index up until the call returns
// non-zero, so an error part way ends that list and keeps what was gathered. No state is held
// between calls.
std::string Text(const __u8* bytes, std::size_t size) {
    const char* s = reinterpret_cast<const char*>(bytes);
    // strnlen stops at size, so a field filled to its last byte with no terminating zero is not
    // read past its end.
    return std::string(s, ::strnlen(s, size));
}

struct Size {
    std::uint32_t w, h;
};
struct Interval {
    std::uint32_t num, den;
};

// a/b <= c/d for positive fractions.
bool NotLonger(Interval a, Interval b) {
    // Cross-multiplied to avoid division: 1/60 against 1/30 compares 1 * 30 with 1 * 60. The
    // products need 64 bits, as 333333 * 10000000 already exceeds 32.
    return static_cast<std::uint64_t>(a.num) * b.den <= static_cast<std::uint64_t>(b.num) * a.den;
}

std::vector<Size> FrameSizes(const IoctlCall& ioctl, std::uint32_t format) {
    std::vector<Size> sizes;
    // The bound ends the loop even for a driver that never reports the end of its list.
    for (std::uint32_t index = 0; index < 256; ++index) {
        v4l2_frmsizeenum e{};
        e.index = index;
        e.pixel_format = format;
        if (ioctl(VIDIOC_ENUM_FRAMESIZES, &e) != 0)
            break;
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back({e.discrete.width, e.discrete.height});
            continue;
        }
        const auto& r = e.stepwise;
        sizes.push_back({r.min_width, r.min_height});
        // A step of 0 counts as 1, since the remainder below would otherwise divide by zero.
        const std::uint32_t sw = std::max<std::uint32_t>(r.step_width, 1);
        const std::uint32_t sh = std::max<std::uint32_t>(r.step_height, 1);
        // The lower bound is tested before the subtraction because these are unsigned: 640 - 800
        // would wrap round. From 160 x 120 in steps of 16 x 8, 480 % 16 and 360 % 8 are both 0, so
        // 640 x 480 is listed; with a width step of 50, 480 % 50 is 30 and it is not.
        if (640 >= r.min_width && 640 <= r.max_width && (640 - r.min_width) % sw == 0 &&
            480 >= r.min_height && 480 <= r.max_height && (480 - r.min_height) % sh == 0)
            sizes.push_back({640, 480});
        sizes.push_back({r.max_width, r.max_height});
        break; // a range is the only entry
    }
    return sizes;
}

std::vector<Interval> FrameIntervals(const IoctlCall& ioctl, std::uint32_t format, Size size) {
    std::vector<Interval> intervals;
    for (std::uint32_t index = 0; index < 256; ++index) {
        v4l2_frmivalenum e{};
        e.index = index;
        e.pixel_format = format;
        e.width = size.w;
        e.height = size.h;
        if (ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0)
            break;
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            // Intervals with a zero in either part are dropped, which also keeps the gcd in
            // EnumerateCameraModes from being 0.
            if (e.discrete.numerator != 0 && e.discrete.denominator != 0)
                intervals.push_back({e.discrete.numerator, e.discrete.denominator});
            continue;
        }
        const Interval shortest{e.stepwise.min.numerator, e.stepwise.min.denominator};
        const Interval longest{e.stepwise.max.numerator, e.stepwise.max.denominator};
        if (shortest.num != 0 && shortest.den != 0)
            intervals.push_back(shortest);
        // A range from 1/120 to 1/5 gives 1/120, 1/60 and 1/30. A shortest interval of 0/1 is not
        // listed itself, yet still counts as the lower end here.
        for (const Interval wanted : {Interval{1, 60}, Interval{1, 30}})
            if (shortest.den != 0 && longest.den != 0 && NotLonger(shortest, wanted) &&
                NotLonger(wanted, longest))
                intervals.push_back(wanted);
        break;
    }
    return intervals;
}

} // namespace

std::optional<CaptureIdentity> QueryCapture(const IoctlCall& ioctl) {
    v4l2_capability cap{};
    // The call is tested first because invoking an empty std::function throws.
    if (!ioctl || ioctl(VIDIOC_QUERYCAP, &cap) != 0)
        return std::nullopt;
    CaptureIdentity id;
    id.Driver = Text(cap.driver, sizeof cap.driver);
    id.Card = Text(cap.card, sizeof cap.card);
    id.BusInfo = Text(cap.bus_info, sizeof cap.bus_info);
    // The node's own capabilities when the driver gives them: a camera's metadata node
    // shares the device's capabilities but captures no video.
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    id.Capture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
    return id;
}

std::vector<CameraMode> EnumerateCameraModes(const IoctlCall& ioctl) {
    std::vector<CameraMode> modes;
    if (!ioctl)
        return modes;
    for (std::uint32_t index = 0; index < 64; ++index) {
        v4l2_fmtdesc f{};
        f.index = index;
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctl(VIDIOC_ENUM_FMT, &f) != 0)
            break;
        CameraMode base;
        base.Format = f.pixelformat;
        base.Compressed = (f.flags & V4L2_FMT_FLAG_COMPRESSED) != 0;
        base.Description = Text(f.description, sizeof f.description);
        for (const Size size : FrameSizes(ioctl, f.pixelformat)) {
            CameraMode m = base;
            m.Width = static_cast<std::int32_t>(size.w);
            m.Height = static_cast<std::int32_t>(size.h);
            const std::vector<Interval> intervals = FrameIntervals(ioctl, f.pixelformat, size);
            // A size without usable intervals still gives one mode, its interval fields left as
            // CameraMode sets them. A format without sizes gives none.
            if (intervals.empty()) {
                modes.push_back(m);
                continue;
            }
            for (const Interval i : intervals) {
                // Reduced to lowest terms, so that 2/60 and 1/30 come out alike. Both parts are
                // non-zero here, so g is at least 1.
                const std::uint32_t g = std::gcd(i.num, i.den);
                m.IntervalNumerator = i.num / g;
                m.IntervalDenominator = i.den / g;
                modes.push_back(m);
            }
        }
    }
    return modes;
}

} // namespace brivanta
