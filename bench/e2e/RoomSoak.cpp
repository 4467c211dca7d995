// SPDX-License-Identifier: GPL-3.0-or-later
// Pen detections with the pen off, before and after "Adjust to the room", against pensim's
// camera that photographs the screen. Reads pensim's frames (640 x 480 BGR, top row first) on
// standard input, turns its exposure through the control socket, and writes the pen's
// commands to pensim's script FIFO. bench/e2e/room-soak.sh sets the scene and runs it.
//
//   brivanta-room-soak SOCKET PEN_FIFO BEFORE_SECONDS AFTER_SECONDS [THRESHOLD [LATTICE]]
//
// With LATTICE (the lines of `pensim --lattice`, a perfect calibration of pensim's camera) it
// then points the pen at a grid of screen points in the adjusted room and measures how far
// the mouse handler's scan, spot locator and mapping land from each: the pointer's error
// against the true aim, for both mappings.

#include "calibration/CalibrationTable.h"
#include "capture/CameraControlKeeper.h"
#include "capture/CameraRoomExposure.h"
#include "capture/FrameRing.h"
#include "capture/RoomExposure.h"
#include "platform/v4l2/CameraControlsSocket.h"
#include "tracking/SpotLocator.h"
#include "tracking/SpotMapping.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <algorithm>
#include <unistd.h>
#include <vector>

using namespace brivanta;

namespace {

constexpr int W = 640, H = 480;
std::vector<std::uint8_t> top(W * H * 3), ring(W * H * 3);

bool NextFrame() {
    std::size_t got = 0;
    while (got < top.size()) {
        const ssize_t n = ::read(0, top.data() + got, top.size() - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    // The ring's layout: bottom row first.
    for (int y = 0; y < H; ++y)
        std::copy_n(top.data() + static_cast<std::size_t>(y) * W * 3, W * 3,
                    ring.data() + static_cast<std::size_t>(H - 1 - y) * W * 3);
    return true;
}

std::uint8_t Brightest() {
    std::uint8_t b = 0;
    for (std::size_t i = 1; i < top.size(); i += 3)
        b = std::max(b, top[i]);
    return b;
}

/// The pen mode's decision: does its coarse scan find a pixel at the threshold?
bool Detects(std::uint8_t threshold) {
    const FrameView frame{W, H, ring.data()};
    return CoarseScan(frame, CameraRect{0, 0, W, H}, threshold, CoarseScanVariant::Pen).has_value();
}

struct Count {
    long frames = 0, detections = 0;
    int brightest = 0;
};

Count Soak(double seconds, std::uint8_t threshold) {
    Count c;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && NextFrame()) {
        ++c.frames;
        c.detections += Detects(threshold) ? 1 : 0;
        c.brightest = std::max<int>(c.brightest, Brightest());
    }
    return c;
}

/// The calibration that `pensim --lattice` printed, with the mapping asked for; empty when a
/// point is missing.
std::optional<CalibrationTable> ReadLattice(const char* path, std::int32_t mapping) {
    std::map<std::string, int> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    const auto value = [&](const std::string& key) -> std::optional<int> {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<int>(it->second);
    };
    CalibrationTable t;
    t.ScreenWidth = value("Calibration-Screen-x").value_or(1024);
    t.ScreenHeight = value("Calibration-Screen-y").value_or(768);
    t.CalibratedWidth = t.ScreenWidth;
    t.CalibratedHeight = t.ScreenHeight;
    t.Mapping = mapping;
    for (std::size_t i = 0; i < t.GridPoints.size(); ++i) {
        const std::string key = "Calibration " + std::to_string(i + 1);
        const auto x = value(key + "-x"), y = value(key + "-y");
        if (!x || !y)
            return std::nullopt;
        t.GridPoints[i] = {*x, *y};
    }
    for (std::size_t j = 0; j < t.SecondaryPoints.size(); ++j) {
        const std::string key = "Calibration_2 " + std::to_string(j + 1);
        const auto x = value(key + "-x"), y = value(key + "-y");
        if (!x || !y)
            return std::nullopt;
        t.SecondaryPoints[j] = {*x, *y};
    }
    static_cast<void>(t.BuildCalibration(false));
    return t;
}

struct PointingError {
    double mean = 0;
    double max = 0;
    long measured = 0;
    long missed = 0; ///< frames in which the scan found no light or the mapping no screen point
};

/// The pen held on each point of a 12 x 9 grid over the screen in turn: five frames for it
/// to arrive, then three frames measured as the mouse handler measures them (its scan, the
/// spot locator and the mapping).
std::pair<PointingError, PointingError> Point(const std::function<void(const std::string&)>& say,
                                              const CalibrationTable& specified,
                                              const CalibrationTable& precise,
                                              std::uint8_t threshold) {
    PointingError e[2];
    const CalibrationTable* tables[2] = {&specified, &precise};
    const int w = specified.ScreenWidth, h = specified.ScreenHeight;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 12; ++i) {
            const int x = w * (2 * i + 1) / 24, y = h * (2 * j + 1) / 18;
            // pensim repeats the last state at its frame rate until the next command comes.
            say("on " + std::to_string(x) + " " + std::to_string(y));
            for (int k = 0; k < 8 && NextFrame(); ++k) {
                if (k < 5)
                    continue; // the frames in the pipe may still show the last point
                const FrameView frame{W, H, ring.data()};
                const CameraRect all{};
                const auto hit = CoarseScan(frame, all, threshold, CoarseScanVariant::Mouse);
                const SpotBox box = hit ? LocateSpot(frame, all, *hit, threshold) : SpotBox{};
                for (int m = 0; m < 2; ++m) {
                    const LookupResult r = hit ? MapSpot(frame, box, *tables[m]).Mapped : LookupResult{};
                    if (r.Status != LookupStatus::Mapped) {
                        ++e[m].missed;
                        continue;
                    }
                    const double d = std::hypot(r.Point.x - x, r.Point.y - y);
                    e[m].mean += d;
                    e[m].max = std::max(e[m].max, d);
                    ++e[m].measured;
                }
            }
        }
    say("off");
    for (auto& one : e)
        one.mean = one.measured > 0 ? one.mean / static_cast<double>(one.measured) : 0.0;
    return {e[0], e[1]};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SOCKET PEN_FIFO BEFORE_SECONDS AFTER_SECONDS [THRESHOLD [LATTICE]]\n",
                     argv[0]);
        return 2;
    }
    const std::uint8_t threshold = static_cast<std::uint8_t>(argc > 5 ? std::atoi(argv[5]) : 150);
    std::optional<CalibrationTable> specified, precise;
    if (argc > 6) {
        specified = ReadLattice(argv[6], calibration_mapping::Specified);
        precise = ReadLattice(argv[6], calibration_mapping::Precise);
        if (!specified || !precise) {
            std::fprintf(stderr, "%s holds no whole calibration\n", argv[6]);
            return 2;
        }
    }
    // pensim makes its socket once it runs.
    auto controls = CameraControlsSocket::Connect(argv[1]);
    for (int i = 0; i < 100 && !controls; ++i) {
        ::usleep(50000);
        controls = CameraControlsSocket::Connect(argv[1]);
    }
    if (!controls) {
        std::fprintf(stderr, "no camera controls at %s\n", argv[1]);
        return 1;
    }
    const int pen = ::open(argv[2], O_WRONLY);
    if (pen < 0) {
        std::perror(argv[2]);
        return 1;
    }
    const auto say = [pen](const std::string& line) {
        const std::string text = line + "\n";
        (void)!::write(pen, text.data(), text.size());
    };
    say("off");
    const Count before = Soak(std::atof(argv[3]), threshold);
    std::printf("before: %ld frames, %ld with a pen detection (%.1f %%), brightest %d\n", before.frames,
                before.detections, before.frames ? 100.0 * before.detections / before.frames : 0.0,
                before.brightest);

    CameraControlKeeper keeper;
    CameraRoomExposure camera(*controls, keeper);
    RoomExposure adjust(camera, threshold);
    const auto started = std::chrono::steady_clock::now();
    int frames = 0;
    bool penOn = false;
    if (adjust.Start()) {
        while (adjust.CurrentPhase() != RoomExposure::Phase::Finished && NextFrame()) {
            if (adjust.CurrentPhase() == RoomExposure::Phase::Pen && !penOn) {
                say("on 512 384");
                penOn = true;
            }
            adjust.Feed(Brightest());
            ++frames;
        }
    }
    say("off");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto outcome = adjust.Result().value_or(RoomExposure::Outcome::Cancelled);
    std::printf("adjustment: outcome %d (0 = done), %d frames, %.2f s, room level %d, pen level %d, "
                "exposure %d, gain %d\n",
                static_cast<int>(outcome), frames, took, adjust.RoomLevel(), adjust.PenLevel(),
                adjust.Exposure().value_or(-1), adjust.Gain().value_or(-1));
    // A few frames for the pen's light to leave the picture.
    (void)Soak(0.5, threshold);
    const Count after = Soak(std::atof(argv[4]), threshold);
    std::printf("after: %ld frames, %ld with a pen detection, brightest %d\n", after.frames,
                after.detections, after.brightest);
    if (specified) {
        const auto [e0, e1] = Point(say, *specified, *precise, threshold);
        std::printf("pointing (108 screen points, 3 frames each): specified mapping mean %.2f px, "
                    "max %.1f, %ld frames missed; precise mapping mean %.2f px, max %.1f, %ld "
                    "missed\n",
                    e0.mean, e0.max, e0.missed, e1.mean, e1.max, e1.missed);
    }
    keeper.Restore(*controls);
    return outcome == RoomExposure::Outcome::Done && after.detections == 0 ? 0 : 3;
}
