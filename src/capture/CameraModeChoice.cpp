// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraModeChoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace brivanta {
namespace {

// Picks the camera mode that serves a 640 x 480 picture best, explains the choice in a sentence,
// and turns a mode into a GStreamer caps string. Modes in formats without a rank are passed over;
// among those of one size, the frame rate decides before the format. The choice falls through
// three stages: the exact size, the nearest larger one, then the largest there is. The raw format
// table serves both the ranking and the caps, so its order is a preference and its second column
// must hold valid GStreamer names.
constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
constexpr double kEnoughFps = 30.0;

// Raw formats in order of preference, with GStreamer's name for each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kRawFormats = {{
    {"YUYV", "YUY2"}, {"UYVY", "UYVY"}, {"NV12", "NV12"}, {"YU12", "I420"},
    {"YV12", "YV12"}, {"BGR3", "BGR"},  {"RGB3", "RGB"},  {"GREY", "GRAY8"},
}};

// 0 for MJPG, 1.. for the raw formats by preference, -1 for a format the pipeline cannot read.
int FormatRank(std::uint32_t format) {
    if (format == FourCC("MJPG"))
        return 0;
    // Raw ranks start at 1 because 0 is taken by MJPG; Raw() relies on this.
    for (std::size_t i = 0; i < kRawFormats.size(); ++i)
        if (format == FourCC(kRawFormats[i].first))
            return static_cast<int>(i) + 1;
    return -1;
}

bool Raw(const CameraMode& m) { return FormatRank(m.Format) > 0; }

// Frame rates that differ by less than this are the same rate (1/30 against 333333/10000000).
bool SameRate(double a, double b) { return std::fabs(a - b) < 0.01; }

// True when a is the better rate: the fastest up to kWantedFps, then the slowest above it.
bool BetterRate(double a, double b) {
    // The slack keeps a rate that lands a hair above the limit through a rounded interval, such as
    // 10000000/333333, within it.
    const bool aIn = a <= kWantedFps + 0.01;
    const bool bIn = b <= kWantedFps + 0.01;
    if (aIn != bIn)
        return aIn;
    return aIn ? a > b : a < b;
}

// True when a is the better mode of one size.
bool Better(const CameraMode& a, const CameraMode& b) {
    const double fa = a.Fps();
    const double fb = b.Fps();
    // The format counts only between equal rates: with both rates within kWantedFps, MJPG at 30
    // beats YUYV at 15, but YUYV at 30 beats MJPG at 30.
    if (!SameRate(fa, fb))
        return BetterRate(fa, fb);
    const int ra = FormatRank(a.Format);
    const int rb = FormatRank(b.Format);
    // Raw before MJPG, then by the raw order.
    const auto key = [](int r) { return r == 0 ? 100 : r; };
    // 100 puts MJPG behind the raw ranks 1 to 8. A rank of -1 would sort first, so callers filter
    // out unranked formats before they compare.
    return key(ra) < key(rb);
}

std::optional<CameraMode> BestOfSize(std::span<const CameraMode> modes, std::int32_t w,
                                     std::int32_t h) {
    std::optional<CameraMode> best;
    // Better() is false for equals, so of two equal modes the one listed first stays.
    for (const CameraMode& m : modes)
        if (m.Width == w && m.Height == h && FormatRank(m.Format) >= 0 && (!best || Better(m, *best)))
            best = m;
    return best;
}

std::string Rate(double fps) {
    char text[32];
    // 30.00003 prints as "30 fps", 29.97 as "29.97 fps".
    if (std::fabs(fps - std::round(fps)) < 0.01)
        std::snprintf(text, sizeof text, "%.0f fps", fps);
    else
        std::snprintf(text, sizeof text, "%.2f fps", fps);
    return fps > 0 ? text : "an unknown frame rate";
}

std::string Describe(const CameraMode& m) {
    return FourCCText(m.Format) + " " + std::to_string(m.Width) + " x " + std::to_string(m.Height) +
           " at " + Rate(m.Fps());
}

// What the other kind (raw or MJPG) offers at the same size, for the reason.
std::string Alternative(std::span<const CameraMode> modes, const CameraMode& chosen) {
    // Found with the same Better() as the choice itself, so the reason names the strongest rival
    // of the other kind.
    std::optional<CameraMode> other;
    for (const CameraMode& m : modes)
        if (m.Width == chosen.Width && m.Height == chosen.Height && FormatRank(m.Format) >= 0 &&
            Raw(m) != Raw(chosen) && (!other || Better(m, *other)))
            other = m;
    if (!other)
        return {};
    if (SameRate(other->Fps(), chosen.Fps()))
        return Raw(chosen) ? "; raw, since MJPG is no faster" : "";
    return "; " + FourCCText(other->Format) + " offers only " + Rate(other->Fps());
}

} // namespace

std::optional<CameraModeChoice> ChooseCameraMode(std::span<const CameraMode> modes) {
    const std::optional<CameraMode> exact = BestOfSize(modes, kWidth, kHeight);
    // The slack admits 29.995 fps but not 29.97. Without an exact mode this is false.
    const bool exactEnough = exact && exact->Fps() + 0.01 >= kEnoughFps;

    // The nearest larger size, preferring one with enough frames when 640 x 480 has not.
    std::optional<CameraMode> larger;
    bool largerEnough = false;
    for (const CameraMode& m : modes) {
        // Both sides must reach the target: 1280 x 400 is no candidate despite its larger area.
        if (FormatRank(m.Format) < 0 || m.Width < kWidth || m.Height < kHeight ||
            (m.Width == kWidth && m.Height == kHeight))
            continue;
        // Never empty, since m itself has this size and a ranked format. A size listed several
        // times gives the same best mode again.
        const std::optional<CameraMode> best = BestOfSize(modes, m.Width, m.Height);
        const bool enough = best->Fps() + 0.01 >= kEnoughFps;
        const auto area = [](const CameraMode& c) {
            // Widened before the multiplication, so that large sizes do not overflow 32 bits.
            return static_cast<std::int64_t>(c.Width) * c.Height;
        };
        // Enough frames come first, then the smaller area, then the smaller width. 1280 x 720 at
        // 30 fps beats 800 x 600 at 15, but with both at 30 the 800 x 600 mode wins. The `!larger`
        // test must stay first, as the later ones dereference it.
        if (!larger || (enough && !largerEnough) ||
            (enough == largerEnough &&
             (area(*best) < area(*larger) ||
              (area(*best) == area(*larger) && best->Width < larger->Width)))) {
            larger = best;
            largerEnough = enough;
        }
    }

    CameraModeChoice choice;
    // A slow exact mode gives way only to a larger one that is fast enough: 640 x 480 at 15 fps
    // stays when the larger sizes are slow too.
    if (exact && (exactEnough || !largerEnough)) {
        choice.Mode = *exact;
        choice.Reason = Describe(*exact) + ": the highest frame rate offered at 640 x 480" +
                        Alternative(modes, *exact);
        return choice;
    }
    // Here 640 x 480 is either absent or too slow; when it is absent, even a slow larger mode is
    // taken.
    if (larger) {
        choice.Mode = *larger;
        choice.Scaled = true;
        choice.Reason = Describe(*larger) + ", scaled to 640 x 480: " +
                        (exact ? "640 x 480 comes at only " + Rate(exact->Fps()) + "; "
                               : std::string("the camera offers no 640 x 480 mode; ")) +
                        "this is the nearest larger size" +
                        (largerEnough ? " with 30 fps or more" : "");
        return choice;
    }
    // Nothing as large as 640 x 480: the largest there is.
    std::optional<CameraMode> largest;
    // Each usable mode left is narrower than 640 or lower than 480. The largest area wins, so 640
    // x 360 goes before 320 x 240, and the first listed stays on a tie.
    for (const CameraMode& m : modes) {
        if (FormatRank(m.Format) < 0)
            continue;
        const std::optional<CameraMode> best = BestOfSize(modes, m.Width, m.Height);
        if (!largest || static_cast<std::int64_t>(best->Width) * best->Height >
                            static_cast<std::int64_t>(largest->Width) * largest->Height)
            largest = best;
    }
    // The list was empty or held no format with a rank.
    if (!largest)
        return std::nullopt;
    choice.Mode = *largest;
    choice.Scaled = true;
    choice.Reason = Describe(*largest) +
                    ", scaled up to 640 x 480: the camera offers nothing as large as 640 x 480";
    return choice;
}

// YUYV at 640 x 480 with interval 1/30 gives
// "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"; a format outside the table gives
// an empty string.
std::string SourceCapsFor(const CameraMode& mode) {
    std::string caps;
    if (mode.Format == FourCC("MJPG")) {
        caps = "image/jpeg";
    } else {
        for (const auto& [v4l2, gst] : kRawFormats)
            if (mode.Format == FourCC(v4l2))
                caps = "video/x-raw,format=" + std::string(gst);
        if (caps.empty())
            return {};
    }
    caps += ",width=" + std::to_string(mode.Width) + ",height=" + std::to_string(mode.Height);
    // The rate is the interval turned over. With a zero in either part it is left out, so the caps
    // leave the rate open.
    if (mode.IntervalNumerator != 0 && mode.IntervalDenominator != 0)
        caps += ",framerate=" + std::to_string(mode.IntervalDenominator) + "/" +
                std::to_string(mode.IntervalNumerator);
    return caps;
}

} // namespace brivanta
