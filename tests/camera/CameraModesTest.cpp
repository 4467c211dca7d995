// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraModeChoice.h"
#include "platform/v4l2/CameraControlsV4l2.h"
#include "platform/v4l2/FakeV4l2Camera.h"
#include "platform/v4l2/V4l2Queries.h"

#include <cerrno>

#include "../support/V4l2CtlListing.h"

#include <gtest/gtest.h>

namespace brivanta {
namespace {

// Checks how a camera's modes are listed, how one is chosen for a 640 x 480 picture, and how it is
// put into words for GStreamer. ModesOf plays a recorded listing through a fake camera into
// EnumerateCameraModes, and Mode builds single modes by hand; both feed the table for
// ChooseCameraMode. The last tests read a node's identity, first through the fake and then through
// the real open call on nodes that are no cameras, where errors have to come back as empty
// answers.
std::vector<CameraMode> ModesOf(const std::string& listing) {
    FakeV4l2Camera camera;
    test::LoadListing(camera, {}, listing);
    return EnumerateCameraModes(camera.Ioctl());
}

CameraMode Mode(const char* format, std::int32_t w, std::int32_t h, std::uint32_t fps) {
    CameraMode m;
    m.Format = FourCC(format);
    m.Compressed = std::string_view(format) == "MJPG" || std::string_view(format) == "H264";
    m.Width = w;
    m.Height = h;
    // The interval is the time of one frame, so the rate is its reciprocal: 1/30 of a second is 30
    // fps.
    m.IntervalNumerator = 1;
    m.IntervalDenominator = fps;
    return m;
}

TEST(EnumerateCameraModes, ListsEveryFormatSizeAndIntervalOfARealCamera) {
    const std::vector<CameraMode> modes = ModesOf("elp-4k-32e4-0317.txt");
    // 11 MJPG sizes at 6 rates each; YUYV: 1+1+1+1+1+1+2+2+4+6+6.
    EXPECT_EQ(modes.size(), 11u * 6 + 26);
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(FourCCText(modes.front().Format), "MJPG");
    EXPECT_TRUE(modes.front().Compressed);
    EXPECT_EQ(modes.front().Description, "Motion-JPEG");
    EXPECT_EQ(std::tie(modes.front().Width, modes.front().Height), std::make_tuple(3840, 2160));
    EXPECT_EQ(std::tie(modes.front().IntervalNumerator, modes.front().IntervalDenominator),
              std::make_tuple(1u, 30u));
    EXPECT_EQ(FourCCText(modes.back().Format), "YUYV");
    EXPECT_FALSE(modes.back().Compressed);
    EXPECT_DOUBLE_EQ(modes.back().Fps(), 5.0);
}

struct ChoiceCase {
    const char* name;
    // ModesOf runs in the table while gtest builds the parameters, before a test body starts.
    std::vector<CameraMode> modes;
    const char* format; // "" for no choice
    std::int32_t width, height;
    double fps;
    // True when the chosen size is not 640 x 480, whether the picture has to shrink or grow.
    bool scaled;
};

class ChooseCameraModeTable : public ::testing::TestWithParam<ChoiceCase> {};

// A rate of 30 or more comes before the exact size: 640 x 480 at 5 fps loses to 1280 x 720 at 30.
// Within a size the highest rate up to 60 wins, and raw YUYV is preferred to MJPG when both are
// equally fast.
TEST_P(ChooseCameraModeTable, TakesThe640x480ModeWithTheMostFramesUpTo60) {
    const ChoiceCase& c = GetParam();
    const std::optional<CameraModeChoice> choice = ChooseCameraMode(c.modes);
    if (std::string_view(c.format).empty()) {
        EXPECT_FALSE(choice.has_value());
        return;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(FourCCText(choice->Mode.Format), c.format) << choice->Reason;
    EXPECT_EQ(choice->Mode.Width, c.width) << choice->Reason;
    EXPECT_EQ(choice->Mode.Height, c.height) << choice->Reason;
    // Rates are quotients of the interval's parts, so a small tolerance is allowed.
    EXPECT_NEAR(choice->Mode.Fps(), c.fps, 0.01) << choice->Reason;
    EXPECT_EQ(choice->Scaled, c.scaled) << choice->Reason;
}

// If every rate is above 60, the lowest is taken, so 120 beats 187. If none reaches 30, 640 x 480
// is kept even at 15. If all sizes are smaller, the largest wins, 352 x 288 over 320 x 240. H264
// alone counts as no usable mode, the same as an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cameras, ChooseCameraModeTable,
    ::testing::Values(
        // Real cameras.
        ChoiceCase{"ElpRawAtTheSameRateAsMjpg", ModesOf("elp-4k-32e4-0317.txt"), "YUYV", 640, 480, 30, false},
        ChoiceCase{"MicrodiaSizesListedTwice", ModesOf("microdia-0c45-6366.txt"), "YUYV", 640, 480, 30, false},
        ChoiceCase{"No640x480NearestLargerAt60", ModesOf("mjpg-only-no-640x480.txt"), "MJPG", 800, 600, 60, true},
        ChoiceCase{"YuyvOnly", ModesOf("usb2-camera-yuyv-only.txt"), "YUYV", 640, 480, 30, false},
        // The cases those cameras do not show.
        ChoiceCase{"MjpgAt60BeatsYuyvAt30",
                   {Mode("YUYV", 640, 480, 30), Mode("MJPG", 640, 480, 60), Mode("MJPG", 640, 480, 30)},
                   "MJPG", 640, 480, 60, false},
        ChoiceCase{"NoMoreThan60WhenOffered",
                   {Mode("YUYV", 640, 480, 120), Mode("YUYV", 640, 480, 60), Mode("YUYV", 640, 480, 75)},
                   "YUYV", 640, 480, 60, false},
        ChoiceCase{"FasterOnlyWhenNothingUpTo60", {Mode("YUYV", 640, 480, 187), Mode("YUYV", 640, 480, 120)},
                   "YUYV", 640, 480, 120, false},
        ChoiceCase{"NeverBelow30When30IsOffered",
                   {Mode("YUYV", 640, 480, 5), Mode("MJPG", 1920, 1080, 30), Mode("MJPG", 1280, 720, 30),
                    Mode("YUYV", 800, 600, 20)},
                   "MJPG", 1280, 720, 30, true},
        ChoiceCase{"Slow640x480WhenNothingIsFaster", {Mode("YUYV", 640, 480, 15), Mode("YUYV", 1280, 720, 10)},
                   "YUYV", 640, 480, 15, false},
        ChoiceCase{"SmallCameraScaledUp", {Mode("YUYV", 320, 240, 30), Mode("YUYV", 352, 288, 30)},
                   "YUYV", 352, 288, 30, true},
        ChoiceCase{"UnreadableFormatsOnly", {Mode("H264", 640, 480, 30)}, "", 0, 0, 0, false},
        ChoiceCase{"NothingListed", {}, "", 0, 0, 0, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ChooseCameraMode, SaysWhyInWords) {
    const auto exact = ChooseCameraMode(ModesOf("elp-4k-32e4-0317.txt"));
    ASSERT_TRUE(exact);
    // The whole sentence is compared, so a change of wording in the reason has to be made here
    // too.
    EXPECT_EQ(exact->Reason, "YUYV 640 x 480 at 30 fps: the highest frame rate offered at 640 x 480; "
                             "raw, since MJPG is no faster");
    const auto scaled = ChooseCameraMode(ModesOf("mjpg-only-no-640x480.txt"));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->Reason, "MJPG 800 x 600 at 60 fps, scaled to 640 x 480: the camera offers no "
                              "640 x 480 mode; this is the nearest larger size with 30 fps or more");
}

// Caps give frames per second where a mode holds seconds per frame, so numerator and denominator
// change places: 1/60 becomes 60/1. The V4L2 format YUYV goes by the name YUY2 in GStreamer.
TEST(SourceCapsFor, AsksForTheModeInGStreamersWords) {
    EXPECT_EQ(SourceCapsFor(Mode("MJPG", 640, 480, 60)), "image/jpeg,width=640,height=480,framerate=60/1");
    EXPECT_EQ(SourceCapsFor(Mode("YUYV", 640, 480, 30)),
              "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
    CameraMode uvc = Mode("YUYV", 640, 480, 30); // a driver's own fraction stays as it is
    uvc.IntervalNumerator = 333333;
    uvc.IntervalDenominator = 10000000;
    // About 30.00003 fps. Rounding it to 30/1 would ask for a rate the driver did not list.
    EXPECT_EQ(SourceCapsFor(uvc), "video/x-raw,format=YUY2,width=640,height=480,framerate=10000000/333333");
    // A format the program cannot read gets no caps at all.
    EXPECT_EQ(SourceCapsFor(Mode("H264", 640, 480, 30)), "");
}

TEST(QueryCapture, GivesTheCardBusAndCaptureOfTheNode) {
    FakeV4l2Camera camera;
    camera.Card = "HD Pro Webcam C920";
    camera.BusInfo = "usb-0000:00:14.0-6";
    const std::optional<CaptureIdentity> id = QueryCapture(camera.Ioctl());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->Card, "HD Pro Webcam C920");
    EXPECT_EQ(id->BusInfo, "usb-0000:00:14.0-6");
    // Not set by this test: it is the driver name the fake reports by default.
    EXPECT_EQ(id->Driver, "uvcvideo");
    EXPECT_TRUE(id->Capture);
    camera.Gone = true;
    // A node that has stopped answering gives no identity, rather than one with empty fields.
    EXPECT_FALSE(QueryCapture(camera.Ioctl()));
}

// The real seam on a node that is no camera: every answer is an error number, never a crash
// or a control, a mode or an identity made up from an unanswered call.
TEST(OpenV4l2Node, ANodeThatIsNoCameraAnswersWithErrorNumbers) {
    int err = 0;
    // The open itself fails here, and the reason comes back through the pointer.
    EXPECT_FALSE(OpenV4l2Node("/dev/no-such-video-node", &err));
    EXPECT_EQ(err, ENOENT);
    // /dev/null does open, so the failures move on to the single ioctl calls. The error pointer
    // may be left out.
    const IoctlCall node = OpenV4l2Node("/dev/null");
    ASSERT_TRUE(node);
    EXPECT_FALSE(QueryCapture(node));
    EXPECT_TRUE(EnumerateCameraModes(node).empty());
    CameraControlsV4l2 controls(node); // VIDIOC_QUERY_EXT_CTRL, then VIDIOC_QUERYCTRL
    EXPECT_TRUE(controls.List().empty());
    // ENOTTY is the system's answer to an ioctl the device does not know; Set passes it on
    // unchanged.
    EXPECT_EQ(controls.Set(CameraControlId::Gain, 1).Errno, ENOTTY);
    EXPECT_FALSE(QueryCaptureNode("/dev/null"));
}

} // namespace
} // namespace brivanta
