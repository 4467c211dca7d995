// SPDX-License-Identifier: GPL-3.0-or-later
// The capture graph's steps on the scripted capture runtime: which text and code each failure
// gives, what the source is made from, and that no pipeline outlives the next build.
#include "capture/CaptureGraph.h"

#include "capture/CGrabberCallback.h"
#include "platform/Log.h"
#include "platform/fake/RecordingMessageBoxes.h"
#include "platform/fake/ScriptedCameraSource.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include "CameraTestSupport.h"
#include "../support/LogCapture.h"

#include <chrono>
#include <gtest/gtest.h>

namespace brivanta {
namespace {
using namespace std::chrono_literals;

// Fixture that runs one CaptureGraph against a scripted source. A test sets script, settings,
// devices or now, builds through Graph(), and reads the outcome from script.Made, boxes, grabber
// and log. The options' lambdas capture this and read the members at each call, so a change made
// after the graph exists still counts for its next build. SetUp leaves one listed device that
// matches the one camera entry, so a test that changes nothing gets a successful build. The same
// graph serves the whole test, which is what lets tests check how one build treats the pipeline of
// the build before.
class ScriptedGraph : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseCameraCatalog(catalog, temp);
        // The pair is written pid first, then vid: "0825", "046d" matches the device below, whose
        // id holds vid_046d&pid_0825.
        settings.CameraEntries = {{"0825", "046d"}};
        devices = {{"/dev/video4", "usb#vid_046d&pid_0825#a"}};
    }
    void TearDown() override {
        // The graph must go first. Its clock lambda reads now, which is declared after graph and
        // would otherwise be gone before it, and whatever it logs while stopping has to come
        // before the log is restored.
        graph.reset();
        log.Restore();
        if (HasFailure())
            log.Dump();
    }

    // Makes the graph on the first call and returns the same one afterwards, so repeated builds in
    // a test meet the previous pipeline. After graph.reset() a further call would make a new graph
    // without that history.
    CaptureGraph& Graph() {
        if (!graph) {
            CaptureGraphOptions options;
            // The factory is made once and kept in the lambda, so every build draws its source
            // from the same script. beforeMake runs just ahead of the new source, which lets a
            // test look at the state at that moment; it is checked because calling an empty
            // std::function throws.
            options.Sources = [this, make = ScriptedCameraSource::Factory(script)] {
                if (beforeMake)
                    beforeMake();
                return make();
            };
            options.Lister = [this] {
                // Counted so that a test can prove that a build never looked for a camera.
                ++listed;
                return devices;
            };
            options.Grabber = &grabber;
            // The camera test expects this same number back in the record's Window, so the two
            // have to change together.
            options.PreviewWindow = 0x2a00007;
            // Time moves only when a test adds to now, so limits of seconds are checked exactly
            // and without sleeping.
            options.Clock = [this] { return now; };
            graph = std::make_unique<CaptureGraph>(settings, catalog, boxes, std::move(options));
        }
        return *graph;
    }

    bool Logged(std::string_view part) const { return log.Logged(part); }

    test::TempDir temp;
    SettingsStore settings;
    TextCatalog catalog;
    RecordingMessageBoxes boxes;
    std::vector<VideoInputDevice> devices;
    int listed = 0;
    // Carries data both ways: the errors, size and switches set here steer the sources, and the
    // sources made are recorded in Made in the order of their making.
    CameraScript script;
    std::function<void()> beforeMake;
    // Must stay above grabber, which is constructed from it; members are constructed in the order
    // of their declaration.
    FrameRing ring;
    CGrabberCallback grabber{ring};
    std::unique_ptr<CaptureGraph> graph;
    std::chrono::steady_clock::time_point now{}; // the graph's clock
    test::LogCapture log; // from the fixture's start
};

// A build that does not wait, as the camera watchdog drives it: begun, then polled while it
// is pending (a few polls at most: the script settles a start unless StartPending is set).
std::int32_t BuildWithoutWaiting(CaptureGraph& graph, bool showErrors) {
    std::int32_t status = graph.BeginCaptureGraph(showErrors);
    // The bound keeps a start that cannot settle from hanging the test. The clock does not move in
    // this loop, so a build that waits for a time limit comes back as Pending after five polls.
    for (int i = 0; i < 5 && status == capture_status::Pending; ++i)
        status = graph.PollCaptureGraph();
    return status;
}

// One row of the failure table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; arrange is a plain function pointer, so its lambdas cannot capture;
// text is expected both in the message box and in the log.
struct FailureCase {
    const char* name;
    void (*arrange)(CameraScript&);
    const char* text;
};

// Each row runs through both tests below, once with the waiting build and once polled, so the two
// ways of building cannot drift apart in what they report.
class ScriptedGraphFailure : public ScriptedGraph,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScriptedGraphFailure, ShowsItsTextOnlyWithShowErrorsAndLeavesNothingBuilt) {
    GetParam().arrange(script);
    EXPECT_EQ(Graph().BuildCaptureGraph(true), capture_status::Fail);
    // An ASSERT, because the lines below read Boxes[0], which does not exist if no box was shown.
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, GetParam().text);
    EXPECT_EQ(boxes.Boxes[0].Caption, "Error!");
    EXPECT_EQ(boxes.Boxes[0].Buttons, MessageButtons::Ok);
    EXPECT_FALSE(Graph().GraphBuilt());
    EXPECT_EQ(Graph().W(), 0);
    // A loop rather than Made[0], since a build without a runtime need not have made any source.
    for (const auto& made : script.Made)
        EXPECT_TRUE(made->Released) << "a failed build left its pipeline behind";
    EXPECT_TRUE(Logged(GetParam().text));

    // The script still holds the failure, so this build fails in the same way; the count has to
    // stay at the 1 box of the first build.
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Fail);
    EXPECT_EQ(boxes.Boxes.size(), 1u) << "a silent build showed a box";
}

TEST_P(ScriptedGraphFailure, FailsTheSameWayWithoutWaiting) {
    GetParam().arrange(script);
    EXPECT_EQ(BuildWithoutWaiting(Graph(), true), capture_status::Fail);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{GetParam().text});
    EXPECT_FALSE(Graph().GraphBuilt());
    // A failure has to end the pending state as well, or a caller that polls while a build is
    // pending would not stop.
    EXPECT_FALSE(Graph().BuildPending());
    for (const auto& made : script.Made)
        EXPECT_TRUE(made->Released) << "a failed build left its pipeline behind";
    EXPECT_TRUE(Logged(GetParam().text));
    EXPECT_EQ(BuildWithoutWaiting(Graph(), false), capture_status::Fail);
    EXPECT_EQ(boxes.Boxes.size(), 1u) << "a silent build showed a box";
}

// BuildError fails the putting together of the pipeline, RunError its start. The text depends on
// the step and not on the error's own message, which is "x" throughout. Some rows share a text on
// purpose: a Link error reads the same whether it comes while building or at the start, and a
// missing runtime reads like a failed pipeline object.
INSTANTIATE_TEST_SUITE_P(
    Steps, ScriptedGraphFailure,
    ::testing::Values(FailureCase{"NoRuntime", [](CameraScript& s) { s.NoPipeline = true; },
                                  "Could not create filter graph"},
                      FailureCase{"PipelineObject",
                                  [](CameraScript& s) {
                                      s.BuildError = CameraError{CameraStep::Pipeline, "x"};
                                  },
                                  "Could not create filter graph"},
                      FailureCase{"CameraElement",
                                  [](CameraScript& s) {
                                      s.BuildError = CameraError{CameraStep::Source, "x"};
                                  },
                                  "Could not put capture device in graph"},
                      FailureCase{"Conversion",
                                  [](CameraScript& s) {
                                      s.BuildError = CameraError{CameraStep::Grabber, "x"};
                                  },
                                  "Could not put sample grabber in graph"},
                      FailureCase{"Linking",
                                  [](CameraScript& s) {
                                      s.BuildError = CameraError{CameraStep::Link, "x"};
                                  },
                                  "Can't build the graph"},
                      FailureCase{"PreviewWindow",
                                  [](CameraScript& s) {
                                      s.BuildError = CameraError{CameraStep::Preview, "x"};
                                  },
                                  "Could not get video window interface"},
                      FailureCase{"NegotiationAtStart",
                                  [](CameraScript& s) {
                                      s.RunError = CameraError{CameraStep::Link, "x"};
                                  },
                                  "Can't build the graph"},
                      FailureCase{"Start",
                                  [](CameraScript& s) {
                                      s.RunError = CameraError{CameraStep::Run, "x"};
                                  },
                                  "Could not run graph"},
                      FailureCase{"NoFormatInTime",
                                  [](CameraScript& s) {
                                      // Here the start itself reports the missing format. In the
                                      // NoFrameSize row no error is set and only the size is
                                      // absent, yet the user gets the same text.
                                      s.RunError = CameraError{CameraStep::Format, "x"};
                                  },
                                  "Could not read the connected media type"},
                      FailureCase{"NoFrameSize", [](CameraScript& s) { s.Size.reset(); },
                                  "Could not read the connected media type"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScriptedGraph, RunsTheChosenCameraWithThePreviewWindowAndSetsTheFrameSize) {
    // Differs from the script's default width of 640, so a size that did not come from this
    // pipeline would show.
    script.Size = FrameSize{320, 240};
    EXPECT_EQ(Graph().BuildCaptureGraph(true), capture_status::Ok);
    EXPECT_TRUE(boxes.Boxes.empty());
    ASSERT_EQ(script.Made.size(), 1u);
    const CameraScript::Record& made = *script.Made[0];
    ASSERT_TRUE(made.Choice.has_value());
    EXPECT_EQ(made.Choice->kind, CameraSourceChoice::Kind::Device);
    EXPECT_EQ(made.Choice->Value, "/dev/video4");
    EXPECT_EQ(made.Window, 0x2a00007u);
    EXPECT_TRUE(Graph().GraphBuilt());
    EXPECT_EQ(Graph().W(), 320);
    EXPECT_EQ(Graph().H(), 240);
    // The grabber knows the size as soon as the build is done, before any frame has been
    // delivered.
    EXPECT_EQ(grabber.W(), 320);
    EXPECT_EQ(grabber.H(), 240);
}

TEST_F(ScriptedGraph, FramesGoToTheGrabberWithTheirSize) {
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    ASSERT_TRUE(ring.CreateSemaphores());
    ring.EnableRing();
    // Wipes the size that the build has set, so the 4 x 2 read below can only have come with the
    // frame.
    grabber.SetFrameSize(0, 0);
    // 4 x 2 pixels of 3 bytes make 24 bytes, the slot size expected below. All are 7, so the one
    // changed byte stands out.
    std::vector<std::uint8_t> pixels(4 * 2 * 3, 7);
    pixels[1] = 99; // green of the bottom-left pixel, the first in memory
    ASSERT_TRUE(
        script.Deliver({1.5, pixels.data(), static_cast<std::int32_t>(pixels.size()), 4, 2}));
    EXPECT_TRUE(grabber.FrameSeen());
    EXPECT_EQ(grabber.W(), 4);
    EXPECT_EQ(grabber.H(), 2);
    const std::optional<FrameView> frame = grabber.AcquireFrame();
    ASSERT_TRUE(frame.has_value());
    // Rows lie bottom-up in memory: of the two rows, y = 1 is the lower one and comes first. Pixel
    // (0, 1) thus starts at byte 0, and its green is byte 1, the one set to 99.
    EXPECT_EQ(frame->Green(0, 1), 99);
    EXPECT_EQ(ring.SlotSize(), 24);
    grabber.ReleaseFrame();
}

TEST_F(ScriptedGraph, TheArrivalTimeTravelsWithItsFrameThroughTheRing) {
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    ASSERT_TRUE(ring.CreateSemaphores());
    ring.EnableRing();
    grabber.SetFrameSize(0, 0);
    std::vector<std::uint8_t> pixels(4 * 2 * 3, 7);
    // Lies in the past so that a time taken on delivery could not pass for the stamp.
    const auto stamped = std::chrono::steady_clock::now() - std::chrono::milliseconds(3);
    CameraFrame frame{0.5, pixels.data(), static_cast<std::int32_t>(pixels.size()), 4, 2};
    frame.ArrivalTime = stamped;
    ASSERT_TRUE(script.Deliver(frame));
    frame.ArrivalTime = {}; // an untraced frame must not keep the stamp of the one before
    // Both frames are delivered before either is read, so each stamp has to be kept with its own
    // frame; a single shared value would already be overwritten by the time the first is acquired.
    ASSERT_TRUE(script.Deliver(frame));

    ASSERT_TRUE(grabber.AcquireFrame().has_value());
    grabber.ReleaseFrame();
    EXPECT_EQ(grabber.AcquiredArrivalTime(), stamped) << "still readable after the release";
    ASSERT_TRUE(grabber.AcquireFrame().has_value());
    EXPECT_EQ(grabber.AcquiredArrivalTime(), std::chrono::steady_clock::time_point{});
    grabber.ReleaseFrame();
}

TEST_F(ScriptedGraph, ThePreviewIsOffUntilAskedAndTheChoiceHoldsForEveryLaterBuild) {
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    EXPECT_FALSE(script.Made[0]->PreviewActive);
    // No build happens between this call and the check, so the change has to reach the pipeline
    // that is already running.
    Graph().SetPreviewActive(true);
    EXPECT_TRUE(script.Made[0]->PreviewActive) << "the running pipeline did not follow";
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    EXPECT_TRUE(script.Made[1]->PreviewActive) << "a rebuild lost the shown preview";
    Graph().SetPreviewActive(false);
    EXPECT_FALSE(script.Made[1]->PreviewActive);

    // Chosen while no pipeline exists (after a failed build): the next one starts with it.
    script.RunError = CameraError{CameraStep::Run, "x"};
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Fail);
    Graph().SetPreviewActive(true);
    script.RunError.reset();
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    // back() rather than a fixed index, because the failed build may have left a record of its
    // own.
    EXPECT_TRUE(script.Made.back()->PreviewActive);
}

// With CameraPipeline set, its text is the source, passed on as a Description. Neither the camera
// entries nor the device list has a say, so an empty list does not stop the build.
TEST_F(ScriptedGraph, TheCameraPipelineSettingBypassesTheCameraChoice) {
    settings.CameraPipeline = "videotestsrc is-live=true";
    devices.clear(); // would otherwise be status 1
    EXPECT_EQ(Graph().BuildCaptureGraph(true), capture_status::Ok);
    EXPECT_EQ(listed, 0);
    EXPECT_FALSE(Graph().CaptureDevice().has_value());
    ASSERT_EQ(script.Made.size(), 1u);
    EXPECT_EQ(script.Made[0]->Choice->kind, CameraSourceChoice::Kind::Description);
    EXPECT_EQ(script.Made[0]->Choice->Value, "videotestsrc is-live=true");
}

TEST_F(ScriptedGraph, AnUnparsableCameraPipelineIsAMissingCamera) {
    settings.CameraPipeline = "no such ! thing";
    // The same step, Source, gives "Could not put capture device in graph" for a camera chosen
    // from the list. With a CameraPipeline it gives "No pen camera" instead, and the detail goes
    // to the log.
    script.BuildError = CameraError{CameraStep::Source, "no element \"no\""};
    EXPECT_EQ(Graph().BuildCaptureGraph(true), capture_status::Fail);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No pen camera"});
    EXPECT_EQ(boxes.Boxes[0].Caption, "Error!");
    EXPECT_TRUE(Logged("no element \"no\""));
    EXPECT_TRUE(script.Made[0]->Released);
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Fail);
    EXPECT_EQ(boxes.Boxes.size(), 1u);
}

// The pipeline object is made first; a build that finds no camera gives it back.
TEST_F(ScriptedGraph, NoCameraReleasesThePipelineObjectItMade) {
    // A device is there, but its ids do not match the camera entry. That is a Fail with a box.
    devices = {{"/dev/video0", "usb#vid_1234&pid_abcd#a"}};
    EXPECT_EQ(Graph().BuildCaptureGraph(true), capture_status::Fail);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No pen camera"});
    ASSERT_EQ(script.Made.size(), 1u);
    EXPECT_TRUE(script.Made[0]->Released);
    EXPECT_FALSE(Graph().GraphBuilt());
    // With no device at all the status is NoDevices, and no box appears even though errors are to
    // be shown, so the count stays at 1.
    devices.clear();
    EXPECT_EQ(Graph().BuildCaptureGraph(true), capture_status::NoDevices);
    EXPECT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::NoDevices);
    // An unset OnFrame shows that each of these builds ended before a frame callback was handed to
    // its source.
    for (const auto& made : script.Made)
        EXPECT_FALSE(made->OnFrame) << "nothing was built for a camera";
}

// Without a capture runtime that is what the user hears of, whatever the camera.
TEST_F(ScriptedGraph, WithoutARuntimeNoCameraStillSaysThatNoGraphCouldBeMade) {
    script.NoPipeline = true;
    // The order matters: the second pass clears CameraEntries and nothing puts them back, so the
    // pass that needs the entry has to come first.
    for (const bool entries : {true, false}) {
        SCOPED_TRACE(entries ? "a camera entry that matches nothing" : "no camera entry");
        boxes.Boxes.clear();
        devices = {{"/dev/video0", "usb#vid_1234&pid_abcd#a"}};
        if (!entries)
            settings.CameraEntries.clear();
        EXPECT_EQ(Graph().BuildCaptureGraph(true), capture_status::Fail);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Could not create filter graph"});
    }
    EXPECT_EQ(listed, 0) << "no camera is looked for without a graph";
}

TEST_F(ScriptedGraph, TheNextBuildReleasesThePreviousPipelineBeforeMakingOne) {
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    bool releasedBeforeMake = false;
    // Set only after the first build, when Made holds that build's record. The hook runs before
    // the second source exists, so back() is still the old pipeline, and the flag tells whether it
    // was released by then.
    beforeMake = [&] { releasedBeforeMake = script.Made.back()->Released; };
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    ASSERT_EQ(script.Made.size(), 2u);
    EXPECT_TRUE(releasedBeforeMake);
    EXPECT_FALSE(script.Made[1]->Released);
    // The 0 picks the first pipeline, which has been released and must no longer pass frames on.
    EXPECT_FALSE(script.Deliver({0.0, nullptr, 0, 640, 480}, 0)) << "the old pipeline delivered";
    graph.reset();
    EXPECT_TRUE(script.Made[1]->Released) << "the graph's end left its pipeline running";
}

TEST_F(ScriptedGraph, NoNewPipelineStartsWhileOneThatNeverStartedIsStillStopping) {
    // e.g. its source is stuck opening a FIFO without writer: it failed to start, and its stop
    // cannot finish either.
    script.RunError = CameraError{CameraStep::Run, "did not start"};
    script.StopInBackground = true;
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Fail);
    // With the start error gone, the next failure can only come from the pipeline that is still
    // stopping.
    script.RunError.reset();
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Fail);
    EXPECT_EQ(script.Made.size(), 1u) << "a second reader of the same source was started";

    script.StopInBackground = false; // its stop has finished
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    EXPECT_EQ(script.Made.size(), 2u);
}

TEST_F(ScriptedGraph, AStartThatDoesNotWaitIsPendingUntilItSettlesAndThenRuns) {
    script.StartPending = true;
    script.Size = FrameSize{320, 240};
    EXPECT_EQ(Graph().BeginCaptureGraph(false), capture_status::Pending);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Pending);
    ASSERT_EQ(script.Made.size(), 1u);
    // Three polls have gone by, yet the start was begun once: polling follows a start and does not
    // repeat it.
    EXPECT_EQ(script.Made[0]->Begun, 1);
    EXPECT_TRUE(Graph().BuildPending());
    // The size is taken over only when the start settles, so a pending build still shows 0.
    EXPECT_EQ(Graph().W(), 0);
    EXPECT_FALSE(Logged("capture graph runs"));

    script.StartPending = false;
    EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Ok);
    EXPECT_FALSE(Graph().BuildPending());
    EXPECT_EQ(Graph().W(), 320);
    EXPECT_EQ(grabber.H(), 240);
    EXPECT_TRUE(Logged("capture graph runs: /dev/video4, 320 x 240"));
    // Kept to show that a poll after success answers from the graph's own state and leaves the
    // source alone.
    const int polled = script.Made[0]->Polled;
    EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Ok) << "the graph runs";
    EXPECT_EQ(script.Made[0]->Polled, polled) << "a settled start was followed again";
    EXPECT_EQ(script.Made.size(), 1u);
    EXPECT_TRUE(boxes.Boxes.empty());
}

// What overtakes a start that is still pending: it is released, never run, never followed
// again, and whatever comes after it goes on as if it had not been there.
enum class Overtaker { BuildWithoutWaiting, WaitingBuild, Shutdown };

class ScriptedGraphOvertaken : public ScriptedGraph,
                               public ::testing::WithParamInterface<Overtaker> {};

TEST_P(ScriptedGraphOvertaken, APendingStartIsReleasedAndNeverRuns) {
    script.StartPending = true;
    ASSERT_EQ(Graph().BeginCaptureGraph(false), capture_status::Pending);
    // The reference stays good when a later build adds to Made, because Made holds pointers to its
    // records and growing it does not move them.
    const CameraScript::Record& first = *script.Made.at(0);
    const int polled = first.Polled;
    switch (GetParam()) {
    case Overtaker::BuildWithoutWaiting:
        // Replaces the first start with a second one that is pending too. The poll below must
        // settle the second and leave the first one's poll count as it was.
        EXPECT_EQ(Graph().BeginCaptureGraph(false), capture_status::Pending);
        script.StartPending = false;
        EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Ok);
        EXPECT_EQ(script.Made.size(), 2u);
        break;
    case Overtaker::WaitingBuild:
        // Cleared before the build, so that the start this call waits for can settle.
        script.StartPending = false;
        EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
        EXPECT_EQ(script.Made.size(), 2u);
        EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Ok) << "nothing is pending";
        break;
    case Overtaker::Shutdown:
        Graph().CancelPendingBuild();
        script.StartPending = false;
        // The script would now let the start succeed, but the cancel has dropped it: the poll
        // reports Fail and makes no new pipeline.
        EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Fail);
        EXPECT_EQ(script.Made.size(), 1u);
        EXPECT_FALSE(Graph().GraphBuilt());
        break;
    }
    EXPECT_TRUE(first.Released);
    EXPECT_FALSE(first.Ran);
    EXPECT_EQ(first.Polled, polled) << "the overtaken start was followed";
    EXPECT_FALSE(Graph().BuildPending());
    // A shutdown leaves only the first record, so there is no second pipeline to check.
    if (script.Made.size() == 2u) {
        EXPECT_TRUE(script.Made[1]->Ran);
        EXPECT_EQ(Graph().W(), 640);
    }
}

INSTANTIATE_TEST_SUITE_P(By, ScriptedGraphOvertaken,
                         ::testing::Values(Overtaker::BuildWithoutWaiting, Overtaker::WaitingBuild,
                                           Overtaker::Shutdown),
                         [](const auto& row) {
                             // There is no default label, so that a compiler can warn when
                             // Overtaker gains a value that has no name here. Shutdown breaks out
                             // to the return below, which gives the lambda a result on every path.
                             switch (row.param) {
                             case Overtaker::BuildWithoutWaiting:
                                 return "ABuildWithoutWaiting";
                             case Overtaker::WaitingBuild:
                                 return "AWaitingBuild";
                             case Overtaker::Shutdown:
                                 break;
                             }
                             return "Shutdown";
                         });

TEST_F(ScriptedGraph, WithoutWaitingThePreviousPipelineStillHasItsReleaseLimit) {
    // One that ran: the new start waits for its stop until the limit, then goes on without it
    // (only a full ring holds it back, and that frees itself).
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    script.StopInBackground = true;
    EXPECT_EQ(Graph().BeginCaptureGraph(false), capture_status::Pending);
    // The limit is 2000 ms from the start of the release and includes its last millisecond: at
    // 1999 the build still waits, at 2000 it goes on.
    now += 1999ms;
    EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Pending);
    EXPECT_EQ(script.Made.size(), 1u) << "a new pipeline beside one that still stops";
    now += 1ms;
    // One poll does both: it gives up waiting for the old pipeline and starts the new one, which
    // settles at once because StartPending is not set.
    EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Ok);
    EXPECT_EQ(script.Made.size(), 2u);
    EXPECT_TRUE(Logged("the previous pipeline is still stopping"));

    // One that never started (stuck opening its source): past the limit the build fails, as
    // the waiting build does, and the retry after its stop goes on.
    script.RunError = CameraError{CameraStep::Run, "did not start"};
    // The pipeline being released here is the second, which ran. The clock stands still during the
    // helper's polls, so its limit cannot pass and the start error is not reached yet.
    EXPECT_EQ(BuildWithoutWaiting(Graph(), false), capture_status::Pending);
    now += 2000ms; // the second's release: the one that ran goes
    // Past the limit the third pipeline is made, and its start fails. From here on the pipeline
    // still stopping is one that never ran.
    EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Fail);
    ASSERT_EQ(script.Made.size(), 3u);
    script.RunError.reset();
    EXPECT_EQ(Graph().BeginCaptureGraph(false), capture_status::Pending);
    now += 2000ms;
    // The same 2000 ms now end in Fail instead of a new pipeline, because the one being waited for
    // never started.
    EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Fail);
    EXPECT_TRUE(Logged("waiting for the previous pipeline to stop"));
    EXPECT_EQ(script.Made.size(), 3u) << "a second reader of the same source was started";
    script.StopInBackground = false;
    EXPECT_EQ(BuildWithoutWaiting(Graph(), false), capture_status::Ok);
    EXPECT_EQ(script.Made.size(), 4u);
}

// One that ran and is stuck in its source, not in a frame: a stream whose writer stopped in
// the middle of a frame. A second reader beside it would share the stream's bytes with it and
// read every frame from inside one, so the new start waits for its stop, however long.
TEST_F(ScriptedGraph, APipelineThatRanAndWaitsForItsSourceIsWaitedFor) {
    ASSERT_EQ(Graph().BuildCaptureGraph(false), capture_status::Ok);
    script.StopInBackground = true;
    // The one difference from the test above, where a pipeline that ran is left behind at the
    // limit.
    script.StuckInFrameCallback = false;
    EXPECT_EQ(Graph().BeginCaptureGraph(false), capture_status::Pending);
    now += 2000ms;
    EXPECT_EQ(Graph().PollCaptureGraph(), capture_status::Fail);
    EXPECT_EQ(Graph().BuildCaptureGraph(false), capture_status::Fail); // the waiting build too
    now += 60s;
    // Comes back as Fail and not as Pending although the clock stands still during the polls: the
    // limit had already passed before this build, and a new build does not start it afresh. Even a
    // minute does not make a second pipeline acceptable.
    EXPECT_EQ(BuildWithoutWaiting(Graph(), false), capture_status::Fail);
    EXPECT_EQ(script.Made.size(), 1u) << "a second reader of the same source was started";
    EXPECT_TRUE(Logged("waiting for the previous pipeline to stop"));

    script.StopInBackground = false; // the writer goes on; the old pipeline ends
    EXPECT_EQ(BuildWithoutWaiting(Graph(), false), capture_status::Ok);
    EXPECT_EQ(script.Made.size(), 2u);
}

} // namespace
} // namespace brivanta
