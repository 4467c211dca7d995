// SPDX-License-Identifier: GPL-3.0-or-later
// The capture graph with a camera behind it: the mode it asks for and the controls it sets at
// every build, on a fake V4L2 camera that answers as a real webcam does.
#include "capture/CaptureGraph.h"

#include "capture/CGrabberCallback.h"
#include "platform/fake/RecordingMessageBoxes.h"
#include "platform/fake/ScriptedCameraSource.h"
#include "platform/v4l2/CameraControlsV4l2.h"
#include "platform/v4l2/FakeV4l2Camera.h"
#include "platform/v4l2/V4l2Queries.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include "CameraTestSupport.h"
#include "../support/LogCapture.h"
#include "../support/V4l2CtlListing.h"

#include <gtest/gtest.h>

namespace brivanta {
namespace {

// The tests read these two V4L2 controls straight from the fake camera with ValueOf, so a check
// does not depend on the control code that the graph itself uses.
constexpr std::uint32_t kAutoExposure = 0x009a0901;
constexpr std::uint32_t kExposureTime = 0x009a0902;

// The mode list and the controls both come from the one fake camera, while the scripted source
// stands in for the pipeline. A test can thus read the mode asked for in script.Made and the
// control values set in camera, both after the same build.
class GraphWithCamera : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseCameraCatalog(catalog, temp);
        test::LoadListing(camera, "logitech-c525-kernel-5.15.txt", "elp-4k-32e4-0317.txt");
        // The pair is product id, then vendor id: it has to match pid_0825 and vid_046d in the
        // path that the Lister below reports.
        settings.CameraEntries = {{"0825", "046d"}};
        // 50 differs from the 166 the camera holds when nobody touches it, so reading 50 back
        // proves that a build wrote it.
        settings.CameraControlValues[Index(CameraControlId::ExposureTime)] = 50;
    }

    // Made on the first call, so a test changes settings or script before it first calls this. The
    // options are filled in only then; later calls return the same graph.
    CaptureGraph& Graph() {
        if (!graph) {
            CaptureGraphOptions options;
            options.Sources = ScriptedCameraSource::Factory(script);
            options.Lister = [] {
                return std::vector<VideoInputDevice>{{"/dev/video4", "usb#vid_046d&pid_0825#a"}};
            };
            options.Grabber = &grabber;
            options.Modes = [this](const std::string&) { return EnumerateCameraModes(camera.Ioctl()); };
            options.Controls = [this](const VideoInputDevice& device) -> std::unique_ptr<CameraControls> {
                // Noted before the openable check, so the list counts every attempt to open the
                // controls, refused ones too.
                opened.push_back(device.Node);
                if (!openable)
                    return nullptr;
                return std::make_unique<CameraControlsV4l2>(camera.Ioctl());
            };
            graph = std::make_unique<CaptureGraph>(settings, catalog, boxes, std::move(options));
        }
        return *graph;
    }

    test::LogCapture log;
    test::TempDir temp;
    SettingsStore settings;
    TextCatalog catalog;
    RecordingMessageBoxes boxes;
    CameraScript script;
    FrameRing ring;
    CGrabberCallback grabber{ring};
    FakeV4l2Camera camera;
    std::vector<std::string> opened;
    bool openable = true;
    // Declared last and so destroyed first: the graph's callbacks use camera, opened and openable,
    // and its end still writes to the camera.
    std::unique_ptr<CaptureGraph> graph;
};

TEST_F(GraphWithCamera, EveryBuildAsksForTheModeAndSetsTheControlsAndTheEndGivesThemBack) {
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    ASSERT_EQ(script.Made.size(), 1u);
    EXPECT_EQ(script.Made[0]->Choice->SourceCaps,
              "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
    // In V4L2, 1 is manual exposure; the set exposure time goes with it.
    EXPECT_EQ(camera.ValueOf(kAutoExposure), 1);
    EXPECT_EQ(camera.ValueOf(kExposureTime), 50);

    // The camera comes back from an unplug with its own values: the reconnect sets them again.
    test::LoadListing(camera, "logitech-c525-kernel-5.15.txt");
    std::int32_t status = Graph().BeginCaptureGraph(false);
    // At most five polls: a start that never settles leaves status at Pending and fails the check
    // below instead of looping forever.
    for (int i = 0; i < 5 && status == capture_status::Pending; ++i)
        status = Graph().PollCaptureGraph();
    ASSERT_EQ(status, capture_status::Ok);
    EXPECT_EQ(camera.ValueOf(kExposureTime), 50);
    EXPECT_EQ(opened.size(), 2u); // opened anew: an unplugged camera is a new node
    EXPECT_EQ(log.Count("camera mode: YUYV 640 x 480 at 30 fps"), 1u); // the same mode is told once

    graph.reset(); // the program ends
    // The values from before the build return, 166 and 3, not the 50 and 1 that the graph had set.
    EXPECT_EQ(camera.ValueOf(kExposureTime), 166);
    EXPECT_EQ(camera.ValueOf(kAutoExposure), 3);
}

TEST_F(GraphWithCamera, AModeTheCameraWillNotGiveIsDroppedForItsOwnWithoutAMessage) {
    script.ModeRunError = CameraError{CameraStep::Link, "Grabber: not-negotiated"};
    // At the start, with messages: a second try at once.
    ASSERT_EQ(Graph().BuildCaptureGraph(true), capture_status::Ok);
    // One build call made two sources: the first asked for the mode, the second has empty
    // SourceCaps.
    ASSERT_EQ(script.Made.size(), 2u);
    EXPECT_TRUE(script.Made[1]->Choice->SourceCaps.empty());
    // Messages are on for this build, yet the failed first try shows none, because the second one
    // runs.
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_TRUE(log.Logged("camera mode: the camera did not start in YUYV 640 x 480 (Grabber: "
                           "not-negotiated); its own mode is taken"));
    // The watchdog's rebuilds keep to the camera's own mode.
    std::int32_t status = Graph().BeginCaptureGraph(false);
    for (int i = 0; i < 5 && status == capture_status::Pending; ++i)
        status = Graph().PollCaptureGraph();
    EXPECT_EQ(status, capture_status::Ok);
    EXPECT_TRUE(script.Made.back()->Choice->SourceCaps.empty());
}

TEST_F(GraphWithCamera, ARebuildThatFailsInItsModeTakesTheCamerasOwnNextTime) {
    script.ModeRunError = CameraError{CameraStep::Run, "Cap: Failed to allocate required memory"};
    const auto rebuild = [this] {
        std::int32_t status = Graph().BeginCaptureGraph(false);
        for (int i = 0; i < 5 && status == capture_status::Pending; ++i)
            status = Graph().PollCaptureGraph();
        return status;
    };
    // Unlike the build with messages above, a rebuild does not try twice in one go: it reports the
    // failure, and the graph drops the mode for the next rebuild.
    EXPECT_EQ(rebuild(), capture_status::Fail);
    EXPECT_EQ(rebuild(), capture_status::Ok);
    EXPECT_TRUE(script.Made.back()->Choice->SourceCaps.empty());
}

TEST_F(GraphWithCamera, ACameraWhoseControlsDoNotOpenStillRuns) {
    openable = false;
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    EXPECT_EQ(Graph().Controls(), nullptr);
    // The settings ask for 50, but without controls the camera keeps its own 166.
    EXPECT_EQ(camera.ValueOf(kExposureTime), 166);
}

TEST_F(GraphWithCamera, ACameraPipelineSourceGetsNeitherModeNorControls) {
    settings.CameraPipeline = "videotestsrc is-live=1";
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    EXPECT_TRUE(script.Made[0]->Choice->SourceCaps.empty());
    EXPECT_FALSE(Graph().ModeChoice().has_value());
    // Empty means that the controls were not even asked for, which a null Controls() alone would
    // not show.
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace brivanta
