// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated camera that looks at the screen: its sensor controls, where its pixels look,
// how bright it sees the picture, and its control socket.

#include "pensim/CameraModel.h"
#include "pensim/ControlSocket.h"
#include "pensim/ScreenView.h"
#include "pensim/SensorControls.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brivanta::pensim {
namespace {

// Checks the simulated camera from its controls to its picture. Request lines given to
// SensorControls::Answer change exposure and gain, which LightFactor expresses as one number; the
// first test pins its starting value, 333 / 83 or about 4.01. ScreenView takes its geometry from a
// CameraModel to find the screen point behind a camera pixel, and Render combines the picture, the
// light and a factor into a frame. ControlSocket carries the same request lines from a client to
// the sensor whenever Serve is called.
TEST(SensorControls, StartsInAutomaticExposureWhereWhiteSaturates) {
    SensorControls sensor;
    EXPECT_EQ(sensor.Answer("get 0x009a0901"), "ok 3");
    EXPECT_DOUBLE_EQ(sensor.LightFactor(), 333.0 / 83.0);
    EXPECT_GT(sensor.LightFactor() * ScreenLight{}.projector, 255.0);
}

struct ControlCase {
    const char* name;
    std::vector<const char*> requests;
    const char* lastReply;
    // The factor once all requests have run; 1.0 is an exposure time of 83 without added gain.
    double lightFactor;
};

class SensorControlRequests : public ::testing::TestWithParam<ControlCase> {};

// A fresh sensor per row keeps one row's settings out of the next. The loop overwrites the reply,
// so a row's earlier requests are checked only through what they make possible for the last one
// and through the factor.
TEST_P(SensorControlRequests, AnswerAsAUvcCameraDoes) {
    SensorControls sensor;
    std::string reply;
    for (const char* r : GetParam().requests) {
        reply = sensor.Answer(r);
    }
    EXPECT_EQ(reply, GetParam().lastReply);
    EXPECT_NEAR(sensor.LightFactor(), GetParam().lightFactor, 1e-9);
}

// Exposure time and gain are refused with EACCES until 0x009a0901 is set to 1, so the order of
// requests within a row matters. An exposure of 1 is raised to the minimum 3, giving 3 / 83, while
// the menu value 2 is an error although it lies between 0 and 3. In the gain row 83 / 83 is
// doubled to 2.0. The decimal id 10094850 is 0x009a0902, the exposure time.
INSTANTIATE_TEST_SUITE_P(
    Table, SensorControlRequests,
    ::testing::Values(
        ControlCase{"ExposureTimeRefusedWhileAutomatic",
                    {"set 0x009a0902 83"},
                    "error EACCES",
                    333.0 / 83.0},
        ControlCase{"ManualKeepsTheAutomaticTime", {"set 0x009a0901 1"}, "ok 1", 333.0 / 83.0},
        ControlCase{"ManualExposureTime", {"set 0x009a0901 1", "set 0x009a0902 83"}, "ok 83", 1.0},
        ControlCase{"ExposureClampedToItsRange",
                    {"set 0x009a0901 1", "set 0x009a0902 1"},
                    "ok 3",
                    3.0 / 83.0},
        ControlCase{"MenuValueNotOffered", {"set 0x009a0901 2"}, "error EINVAL", 333.0 / 83.0},
        ControlCase{
            "GainDoublesAt64",
            {"set 0x009a0901 1", "set 0x009a0902 83", "set 0x00980912 0", "set 0x00980913 64"},
            "ok 64",
            2.0},
        ControlCase{
            "GainRefusedWhileAutomatic", {"set 0x00980913 64"}, "error EACCES", 333.0 / 83.0},
        ControlCase{"UnknownControl", {"get 0x00980900"}, "error EINVAL", 333.0 / 83.0},
        ControlCase{"DecimalIds", {"get 10094850"}, "ok 333", 333.0 / 83.0},
        ControlCase{"NotARequest", {"exposure please"}, "error EINVAL", 333.0 / 83.0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SensorControls, ListsEveryControlWithItsFlags) {
    SensorControls sensor;
    const std::string list = sensor.Answer("list");
    // The range 0 to 3 does not say which menu values exist; the closing "1,3" does, which is why
    // setting 2 is refused.
    EXPECT_NE(list.find("control 0x009a0901 auto_exposure menu 0 3 1 3 3 - 1,3\n"),
              std::string::npos)
        << list;
    // The flag "inactive" goes with the EACCES that setting this control gets in automatic
    // exposure, and 333 is the time behind the starting light factor.
    EXPECT_NE(
        list.find("control 0x009a0902 exposure_time_absolute int 3 2047 1 166 333 inactive\n"),
        std::string::npos)
        << list;
    // Answer leaves the last line without a newline; the socket test below sees one after each
    // reply.
    EXPECT_TRUE(list.ends_with("\nend"));
}

// Uses EXPECT because ASSERT returns without a value and does not compile in a function that
// returns one.
CameraModel DefaultCamera() {
    std::string error;
    auto camera = CameraModel::Create(CameraSettings{}, error);
    EXPECT_TRUE(camera) << error;
    return *camera;
}

// A round trip: ToCamera maps a screen point to the camera, and LooksAt must lead back to it. Lens
// distortion, a small rotation and the half turn are all switched on, so that a step missing or
// reversed in one direction shows up as a distance.
TEST(ScreenView, EachCameraPixelLooksAtTheScreenPointThatTheModelPutsThere) {
    CameraSettings settings;
    settings.lens.k1 = -0.2;
    settings.rotationDegrees = 3.0;
    settings.rotate180 = true;
    std::string error;
    const auto camera = CameraModel::Create(settings, error);
    ASSERT_TRUE(camera) << error;
    const ScreenView view(*camera);
    for (const PointF p : {PointF{10, 10}, PointF{512, 384}, PointF{1000, 700}, PointF{300, 650}}) {
        const auto q = camera->ToCamera(p);
        ASSERT_TRUE(q);
        // LooksAt takes whole pixels. Rounding moves the point by up to half a camera pixel per
        // axis, about 0.8 screen pixels, which the tolerance of 2.5 has to cover.
        const PixelPoint seen =
            view.LooksAt(static_cast<int>(std::lround(q->x)), static_cast<int>(std::lround(q->y)));
        // A camera pixel spans about 1.6 screen pixels here.
        EXPECT_NEAR(seen.x, p.x, 2.5) << p.x << "," << p.y;
        EXPECT_NEAR(seen.y, p.y, 2.5) << p.x << "," << p.y;
    }
}

TEST(ScreenView, SeesThePictureUnderTheExposureAndTheWallOutsideIt) {
    const CameraModel camera = DefaultCamera();
    const ScreenView view(camera);
    std::vector<std::uint32_t> white(1024 * 768, 0xffffff);
    // The last value is the length of a row in bytes, at four bytes per pixel.
    const ScreenPixels screen{white.data(), 1024, 768, 1024 * 4};
    std::vector<std::uint8_t> frame(FrameBytes);
    const auto centre = camera.SpotCentre({512, 384});
    ASSERT_TRUE(centre);
    // Reads the frame by reference and so shows the latest Render. Green is byte 1 of a pixel and
    // red, read further down, byte 2.
    const auto green = [&](int x, int y) {
        return frame[PixelOffset(x, y, RowOrder::TopFirst) + 1];
    };

    view.Render(screen, ScreenLight{}, 333.0 / 83.0, RowOrder::TopFirst, frame);
    EXPECT_EQ(green(centre->x, centre->y), 255) << "automatic exposure saturates white";
    // 8 * 333 / 83 is 32.1, so the wall reads 32: outside the picture, too, the light is
    // multiplied by the factor.
    EXPECT_EQ(green(2, 2), std::lround(8.0 * 333.0 / 83.0)) << "the wall has the room's light";

    view.Render(screen, ScreenLight{}, 1.0, RowOrder::TopFirst, frame);
    // At factor 1.0 white stays below the limit. The same 108 times 4.01 would be about 433, which
    // is why the render before it stopped at 255.
    EXPECT_EQ(green(centre->x, centre->y), 108);
    EXPECT_EQ(green(2, 2), 8);

    // A picture of another size is scaled onto the screen.
    std::vector<std::uint32_t> small(512 * 384, 0x00ff00);
    // Half the size in each direction, yet the same camera pixel still sees the picture, now pure
    // green. Its red byte falls to 8, the value the wall has at this factor.
    view.Render({small.data(), 512, 384, 512 * 4}, ScreenLight{}, 1.0, RowOrder::TopFirst, frame);
    EXPECT_EQ(green(centre->x, centre->y), 108);
    EXPECT_EQ(frame[PixelOffset(centre->x, centre->y, RowOrder::TopFirst) + 2], 8) << "no red";
}

class ControlSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, because mkdtemp replaces the X characters in place.
        char templ[] = "/tmp/pensim-control-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(ControlSocketTest, AnswersEachLineOfAClient) {
    SensorControls sensor;
    std::string error;
    const std::string path = (dir_ / "control").string();
    // The handler holds a reference to the sensor, which therefore has to outlive the socket;
    // declaring it first ensures that.
    auto socket = ControlSocket::Listen(
        path, [&sensor](std::string_view r) { return sensor.Answer(r); }, error);
    ASSERT_TRUE(socket) << error;
    // Only the owner may read or write the socket, so other users cannot connect to it.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    // Succeeds before the first Serve, since the kernel queues a connection to a listening socket.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Two whole lines and one cut short. The 4000 is clamped to 2047, and the last request has no
    // newline and must get no reply.
    const std::string requests = "set 0x009a0901 1\nset 0x009a0902 4000\nget 0x009a09";
    ASSERT_EQ(::write(fd, requests.data(), requests.size()), ssize_t(requests.size()));

    std::string replies;
    // Serve runs on this same thread, so a blocking recv would keep it from ever producing the
    // reply. The loop polls instead, for about a second at most (200 rounds of 5 ms), and collects
    // replies that arrive in pieces.
    for (int i = 0; i < 200 && replies != "ok 1\nok 2047\n"; ++i) {
        socket->Serve();
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            replies.append(buffer, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(replies, "ok 1\nok 2047\n") << "the half line waits for its end";
    EXPECT_DOUBLE_EQ(sensor.LightFactor(), 2047.0 / 83.0);
    ::close(fd);
    // Destroying the object must also remove the socket's path from the file system.
    socket.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket goes with the camera";
}

// Listen must fail on a path taken by an ordinary file, and must leave its content as it was.
TEST_F(ControlSocketTest, LeavesAFileThatIsNoSocketAlone) {
    const auto path = dir_ / "settings";
    std::ofstream(path) << "keep";
    std::string error;
    EXPECT_FALSE(ControlSocket::Listen(
        path.string(), [](std::string_view) { return ""; }, error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

} // namespace
} // namespace brivanta::pensim
