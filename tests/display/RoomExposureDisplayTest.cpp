// SPDX-License-Identifier: GPL-3.0-or-later
// "Adjust to the room" against the simulated camera that photographs this X screen: a slide
// with white, green, yellow and cyan areas fills the screen, pensim's sensor starts in
// automatic exposure, and the program's control code turns it through its control socket.

#include "AppHarness.h"
#include "SlideOnScreen.h"
#include "capture/CameraControlKeeper.h"
#include "capture/CameraRoomExposure.h"
#include "capture/RoomExposure.h"
#include "platform/v4l2/CameraControlsSocket.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs a whole exposure adjustment end to end and checks where it leaves the camera. The fixture
// puts the slide on the screen, then ScreenCamera starts pensim as a child process whose stdout
// carries raw frames and whose stdin takes pen commands. The test reduces each frame to one
// brightness and feeds it to RoomExposure, which acts on the camera over a separate control
// socket, so the next frames answer its last change. Each RoomCase varies pensim's arguments and
// names the outcome expected.
extern char** environ;

namespace brivanta {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FrameBytes = 640 * 480 * 3;

/// pensim looking at the screen, its frames read from a pipe, its script written to another.
class ScreenCamera {
public:
    ScreenCamera(const fs::path& socket, const std::vector<std::string>& extra) {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        std::vector<std::string> args{std::string(BRIVANTA_DIST_DIR) + "/pensim",
                                      "--see-screen",
                                      "--control",
                                      socket.string(),
                                      "--fps",
                                      "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        // These pointers lead into the strings of args, so args must be complete before this point
        // and must not change until posix_spawn has returned.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the parent's ends. With its own copy of the script pipe's write
        // end it would never see end of file on stdin. For the same reason the parent closes
        // out[1] below, or NextBrightest would block instead of returning -1 once pensim has
        // ended.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        script_ = in[1];
        frames_ = out[0];
        // The socket is there once pensim has started.
        for (int i = 0; i < 200 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waiting for the child reaps it and makes sure it has ended before TearDown removes the
    // directory that holds its socket.
    ~ScreenCamera() {
        ::close(script_);
        ::close(frames_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    /// The brightest green level of the next frame; -1 when pensim stopped.
    int NextBrightest() {
        std::size_t got = 0;
        // A pipe read may return only part of a frame, so reads add up until all 921600 bytes are
        // there. Stopping early would shift every later frame against its pixel borders.
        while (got < FrameBytes) {
            const ssize_t n = ::read(frames_, frame_.data() + got, FrameBytes - got);
            if (n <= 0)
                return -1;
            got += static_cast<std::size_t>(n);
        }
        int brightest = 0;
        // Green is the middle byte of each three-byte pixel: offsets 1, 4, 7 and so on.
        for (std::size_t i = 1; i < FrameBytes; i += 3)
            brightest = std::max<int>(brightest, frame_[i]);
        return brightest;
    }

    void Say(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(script_, text.data(), text.size()), ssize_t(text.size()));
    }

private:
    pid_t pid_ = -1;
    int script_ = -1;
    int frames_ = -1;
    std::vector<unsigned char> frame_ = std::vector<unsigned char>(FrameBytes);
};

struct RoomCase {
    const char* name;
    std::vector<std::string> pensim;
    RoomExposure::Outcome outcome;
};

class RoomExposureOnTheScreen : public ::testing::TestWithParam<RoomCase> {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        // mkdtemp writes the generated name over the X's, so this has to be a writable array.
        char templ[] = "/tmp/room-exposure-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        slide_.emplace(dir_);
        ASSERT_TRUE(slide_->Shown()) << "the slide did not come on the screen";
    }
    void TearDown() override {
        slide_.reset();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    // Optional because the slide needs dir_, which SetUp fills first. TearDown ends the slide
    // before it deletes that directory.
    std::optional<testing::SlideOnScreen> slide_;
};

TEST_P(RoomExposureOnTheScreen, EndsAsTheRoomAndThePenAllow) {
    const RoomCase& c = GetParam();
    const fs::path socket = dir_ / "camera.sock";
    ScreenCamera camera(socket, c.pensim);
    auto controls = CameraControlsSocket::Connect(socket.string());
    ASSERT_TRUE(controls);
    const auto autoExposure = controls->Get(CameraControlId::AutoExposure);
    ASSERT_EQ(autoExposure.Value, auto_exposure::AperturePriority);

    // Left to itself the camera takes the white areas for the pen.
    int before = 0;
    // Up to 30 frames, one second at 30 fps, for the automatic exposure to reach the threshold. A
    // stopped pensim gives -1, which leaves the maximum at 0 and fails the check below.
    for (int i = 0; i < 30 && before < 150; ++i)
        before = std::max(before, camera.NextBrightest());
    EXPECT_GE(before, 150);

    CameraControlKeeper keeper;
    CameraRoomExposure room(*controls, keeper);
    RoomExposure adjust(room, 150);
    ASSERT_TRUE(adjust.Start());
    int frames = 0;
    bool penAsked = false;
    // The cap of 900 frames, 30 s at 30 fps, ends a run that never finishes. One that finishes
    // after 300 or more frames still reports its outcome, then fails the time check.
    while (adjust.CurrentPhase() != RoomExposure::Phase::Finished && frames < 900) {
        // The pen stays dark until the Pen phase, so the frames before it show the room alone. The
        // flag sends the command once, though the phase can last many frames.
        if (adjust.CurrentPhase() == RoomExposure::Phase::Pen && !penAsked) {
            camera.Say("on 512 384");
            penAsked = true;
        }
        const int b = camera.NextBrightest();
        // Checked before the cast, which would turn -1 into 255, a full-brightness frame.
        ASSERT_GE(b, 0) << "pensim stopped";
        adjust.Feed(static_cast<std::uint8_t>(b));
        ++frames;
    }
    EXPECT_EQ(adjust.Result(), c.outcome)
        << "room " << adjust.RoomLevel() << ", pen " << adjust.PenLevel();
    EXPECT_LT(frames, 300) << "10 s at 30 fps";

    camera.Say("off");
    int after = 0;
    for (int i = 0; i < 6; ++i)
        after = std::max(after, camera.NextBrightest());
    if (c.outcome == RoomExposure::Outcome::Done) {
        // Staying just under 150 is not enough: with a margin of 20, for example, 130 passes and
        // 131 fails.
        EXPECT_LE(after, 150 - adjust.Margin()) << "the room stays under the threshold";
        EXPECT_EQ(controls->Get(CameraControlId::AutoExposure).Value, auto_exposure::Manual);
    } else {
        EXPECT_GE(after, 150) << "the camera is back as it was found";
        EXPECT_EQ(controls->Get(CameraControlId::AutoExposure).Value,
                  auto_exposure::AperturePriority);
    }
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Outcomes, RoomExposureOnTheScreen,
                         ::testing::Values(RoomCase{"Done", {}, RoomExposure::Outcome::Done},
                                           RoomCase{"RoomTooBrightAtTheShortestExposure",
                                                    {"--projector", "5000"},
                                                    RoomExposure::Outcome::RoomTooBright},
                                           RoomCase{"PenTooWeak",
                                                    {"--pen-power", "0.35"},
                                                    RoomExposure::Outcome::PenTooWeak}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brivanta
