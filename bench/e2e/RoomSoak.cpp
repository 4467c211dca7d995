// SPDX-License-Identifier: GPL-3.0-or-later
// Pen detections with the pen off, before and after "Adjust to the room", against pensim's
// camera that photographs the screen. Reads pensim's frames (640 x 480 BGR, top row first) on
// standard input, turns its exposure through the control socket, and writes the pen's
// commands to pensim's script FIFO. bench/e2e/room-soak.sh sets the scene and runs it.
//
//   brivanta-room-soak SOCKET PEN_FIFO BEFORE_SECONDS AFTER_SECONDS [THRESHOLD]

#include "capture/CameraControlKeeper.h"
#include "capture/CameraRoomExposure.h"
#include "capture/FrameRing.h"
#include "capture/RoomExposure.h"
#include "platform/v4l2/CameraControlsSocket.h"
#include "tracking/SpotLocator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SOCKET PEN_FIFO BEFORE_SECONDS AFTER_SECONDS [THRESHOLD]\n", argv[0]);
        return 2;
    }
    const std::uint8_t threshold = static_cast<std::uint8_t>(argc > 5 ? std::atoi(argv[5]) : 150);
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
    keeper.Restore(*controls);
    return outcome == RoomExposure::Outcome::Done && after.detections == 0 ? 0 : 3;
}
