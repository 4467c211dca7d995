// SPDX-License-Identifier: GPL-3.0-or-later
// The capture graph on real GStreamer pipelines, with the "Camera Pipeline" setting as the
// source: what reaches the ring, the reported size, failures within their limits, and that a
// rebuild leaves no old pipeline delivering, also when its thread is blocked in a full ring;
// and on the pipeline alone, that a hidden preview takes no frames and the arrival stamps.
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"
#include "capture/CaptureGraph.h"
#include "platform/Log.h"
#include "platform/fake/RecordingMessageBoxes.h"
#include "platform/gst/CameraSourceGst.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include "CameraTestSupport.h"
#include "../support/LogCapture.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brivanta {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int32_t kW = 640;
constexpr std::int32_t kH = 480;

class GstGraph : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseCameraCatalog(catalog, temp);
        ASSERT_TRUE(ring.CreateSemaphores());
        ring.EnableRing();
    }
    void TearDown() override {
        // Wake a producer blocked in the full ring first, so that the release is quick.
        ring.Shutdown();
        graph.reset();
        log.Restore();
        if (HasFailure())
            log.Dump();
    }

    CaptureGraph& Graph(std::chrono::milliseconds startLimit = 5000ms,
                        std::chrono::milliseconds releaseLimit = 2000ms) {
        if (!graph) {
            CaptureGraphOptions options;
            options.Sources = CameraSourceGst::Factory();
            options.Grabber = &grabber;
            options.StartLimit = startLimit;
            options.ReleaseLimit = releaseLimit;
            graph = std::make_unique<CaptureGraph>(settings, catalog, boxes, std::move(options));
        }
        return *graph;
    }

    // Waits at most `limit` for a filled slot, so that a pipeline that stops delivering fails
    // the test instead of hanging it (the ring's own acquire waits without limit).
    std::optional<FrameView> NextFrame(std::chrono::milliseconds limit = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (ring.FilledSlots().Count() == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(2ms);
        }
        return grabber.AcquireFrame();
    }

    bool Logged(std::string_view part) const { return log.Logged(part); }

    // The camera: whole BGR frames from the FIFO, made here, that the test's writers feed. A
    // reader that goes away shows to them as EPIPE, not death.
    void UseFifoCamera(const fs::path& fifo) {
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        settings.CameraPipeline = "filesrc location=" + fifo.string() +
                                  " blocksize=921600 ! rawvideoparse width=640 height=480 format=bgr "
                                  "framerate=30/1";
    }

    test::TempDir temp;
    const fs::path dir = temp.Path();
    SettingsStore settings;
    TextCatalog catalog;
    RecordingMessageBoxes boxes;
    FrameRing ring;
    CGrabberCallback grabber{ring};
    std::unique_ptr<CaptureGraph> graph;
    test::LogCapture log; // from the fixture's start
};

TEST_F(GstGraph, AnUprightCameraPictureArrivesBottomRowFirst) {
    // Three upright (top row first) BGR frames: top row green 200, bottom row green 40, one
    // marker pixel near the top right, the rest 120.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW * kH * 3), 120);
    auto green = [&](int x, int y) -> std::uint8_t& {
        return picture[(static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 3 + 1];
    };
    for (int x = 0; x < kW; ++x) {
        green(x, 0) = 200;
        green(x, kH - 1) = 40;
    }
    green(600, 20) = 250;
    const fs::path file = dir / "upright.bgr";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 3; ++i)
            out.write(reinterpret_cast<const char*>(picture.data()),
                      static_cast<std::streamsize>(picture.size()));
    }
    settings.CameraPipeline = "filesrc location=" + file.string() +
                              " ! rawvideoparse width=640 height=480 format=bgr framerate=30/1";
    ASSERT_EQ(Graph().BuildCaptureGraph(true), capture_status::Ok);

    const std::optional<FrameView> frame = NextFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(ring.SlotSize(), kW * kH * 3);
    EXPECT_EQ(frame->Green(0, 0), 200);
    EXPECT_EQ(frame->Green(kW - 1, 0), 200);
    EXPECT_EQ(frame->Green(0, kH - 1), 40);
    EXPECT_EQ(frame->Green(600, 20), 250);
    EXPECT_EQ(frame->Green(600, kH - 1 - 20), 120);
    EXPECT_EQ(frame->pixels[1], 40) << "the first row in memory is the picture's bottom row";
    grabber.ReleaseFrame();
}

TEST_F(GstGraph, AnyCameraSizeIsScaledTo640x480AndReported) {
    settings.CameraPipeline =
        "videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=320,height=240";
    ASSERT_EQ(Graph().BuildCaptureGraph(true), capture_status::Ok);
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(Graph().W(), kW);
    EXPECT_EQ(Graph().H(), kH);
    EXPECT_EQ(grabber.W(), kW);
    EXPECT_EQ(grabber.H(), kH);

    double lastTime = -1.0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(NextFrame().has_value());
        grabber.ReleaseFrame();
    }
    // The slots' own time stamps, read through the ring: they rise frame by frame.
    for (int i = 0; i < 3; ++i) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ring.FilledSlots().Count() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        const FrameSlot* slot = ring.AcquireFrame();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->length, kW * kH * 3);
        EXPECT_GT(slot->sampleTime, lastTime);
        lastTime = slot->sampleTime;
        ring.ReleaseFrame();
    }
    EXPECT_TRUE(grabber.FrameSeen());
}

struct BadSource {
    const char* name;
    const char* description;
    const char* text;
    const char* logged;
};

class GstGraphFailure : public GstGraph, public ::testing::WithParamInterface<BadSource> {};

TEST_P(GstGraphFailure, FailsWithItsTextAndTheRuntimeReasonInTheLog) {
    settings.CameraPipeline = GetParam().description;
    EXPECT_EQ(Graph().BuildCaptureGraph(true), capture_status::Fail);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{GetParam().text});
    EXPECT_TRUE(Logged(GetParam().logged));
    EXPECT_FALSE(Graph().GraphBuilt());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, GstGraphFailure,
    ::testing::Values(
        BadSource{"Garbage", "this is ! not (( a pipeline", "No pen camera", "does not parse"},
        BadSource{"UnknownElement", "nosuchcamerasrc", "No pen camera", "nosuchcamerasrc"},
        BadSource{"MissingFile",
                  "filesrc location=/nonexistent/brivanta.bgr ! rawvideoparse width=640 "
                  "height=480 format=bgr framerate=30/1",
                  "Could not run graph", "/nonexistent/brivanta.bgr"},
        BadSource{"NotVideo", "audiotestsrc", "Can't build the graph", "cannot be linked"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(GstGraph, ASourceThatNeverStartsFailsWithinTheStartLimit) {
    // A FIFO without a writer: opening it blocks, as a hung camera driver would.
    const fs::path fifo = dir / "camera.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    settings.CameraPipeline = "filesrc location=" + fifo.string() +
                              " ! rawvideoparse width=640 height=480 format=bgr framerate=30/1";
    // A writer that opens and closes at once lets the blocked open return and the stream end.
    auto unblock = [&] {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    };
    auto build =
        std::async(std::launch::async, [&] { return Graph(300ms, 300ms).BuildCaptureGraph(true); });
    if (build.wait_for(20s) != std::future_status::ready) {
        unblock();
        FAIL() << "the build hung on the source's open";
    }
    EXPECT_EQ(build.get(), capture_status::Fail);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Could not run graph"});
    EXPECT_TRUE(Logged("did not start within 300 ms"));
    unblock(); // the start and stop left in the background finish now
}

// A camera writer on a FIFO that stays in place, as a recorder or pensim is: it waits for a
// reader, writes frames at 30 fps, waits for the next reader when one goes, and goes away when
// stopped (its end closes, as when it is killed).
class FifoWriter {
public:
    explicit FifoWriter(fs::path fifo) : fifo_(std::move(fifo)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FifoWriter() { Stop(); }
    void Stop() {
        if (!thread_.joinable())
            return;
        stop_ = true;
        // A writer still waiting in its open is let go by a reader that comes and goes.
        const int reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_.join();
        if (reader >= 0)
            ::close(reader);
    }
    // How often a reader closed the stream while this writer fed it.
    int ReadersLost() const { return readersLost_; }

private:
    // Like a camera stream that comes back: when a reader gives up on it (a start that did not
    // settle within its limit on a busy machine), the writer waits for the next reader.
    void Run() {
        const std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW * kH * 3), 90);
        while (!stop_) {
            const int fd = ::open(fifo_.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            bool readerThere = true;
            while (readerThere && !stop_) {
                std::size_t done = 0;
                while (done < frame.size() && !stop_) {
                    const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0) {
                        ++readersLost_;
                        readerThere = false;
                        break;
                    }
                    done += static_cast<std::size_t>(n);
                }
                if (readerThere)
                    std::this_thread::sleep_for(33ms);
            }
            ::close(fd);
        }
    }
    fs::path fifo_;
    std::atomic<bool> stop_{false};
    std::atomic<int> readersLost_{0};
    std::thread thread_;
};

TEST_F(GstGraph, AStreamThatComesBackOnTheSameFifoIsTakenAgainEveryTime) {
    const fs::path fifo = dir / "camera.fifo";
    ASSERT_NO_FATAL_FAILURE(UseFifoCamera(fifo));
    // Limits that a loaded machine (parallel builds and tests) keeps to; the waits below are
    // bounded by them, not guessed.
    constexpr auto kStartLimit = 1000ms;
    constexpr auto kReleaseLimit = 1000ms;
    CaptureGraph& capture = Graph(kStartLimit, kReleaseLimit);
    for (const auto away : {300ms, 1000ms, 50ms}) {
        SCOPED_TRACE("away for " + std::to_string(away.count()) + " ms");
        // Nobody writes: the build fails within its limits, and its stuck open is released,
        // so that the next build does not have to wait for it.
        const auto before = std::chrono::steady_clock::now();
        EXPECT_NE(capture.BuildCaptureGraph(false), capture_status::Ok);
        std::this_thread::sleep_for(away);
        EXPECT_LT(std::chrono::steady_clock::now() - before, away + kStartLimit + kReleaseLimit + 2s);

        // The writer comes back; the watchdog's retries find it within a few tries.
        FifoWriter writer(fifo);
        const auto back = std::chrono::steady_clock::now();
        bool running = false;
        while (!running && std::chrono::steady_clock::now() - back < 20s) {
            running = capture.BuildCaptureGraph(false) == capture_status::Ok;
            if (!running)
                std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(running) << "the returned stream was not taken";
        const int lostBeforeFrames = writer.ReadersLost();
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(NextFrame(5000ms).has_value()) << "frame " << i;
            grabber.ReleaseFrame();
        }
        EXPECT_EQ(writer.ReadersLost(), lostBeforeFrames) << "the stream taken was dropped again";
        writer.Stop();
    }
    EXPECT_FALSE(Logged("waiting for the previous pipeline to stop"));
    EXPECT_FALSE(Logged("did not stop within"));
}

// The watchdog's rebuilds on the user-interface thread: no call waits for the FIFO's open,
// the start limit counts from the begin, and a writer that comes back is taken.
TEST_F(GstGraph, WithoutWaitingAFifoWithoutWriterIsPendingUntilTheStartLimitThenTakenWhenBack) {
    const fs::path fifo = dir / "camera.fifo";
    ASSERT_NO_FATAL_FAILURE(UseFifoCamera(fifo));
    // Long limits, so that "returned before the limit" says "did not wait for the open" even
    // on a loaded machine.
    constexpr auto kStartLimit = 2000ms;
    CaptureGraph& capture = Graph(kStartLimit, 1000ms);
    std::chrono::steady_clock::duration longestCall{};
    const auto call = [&](const std::function<std::int32_t()>& f) {
        const auto before = std::chrono::steady_clock::now();
        const std::int32_t status = f();
        longestCall = std::max(longestCall, std::chrono::steady_clock::now() - before);
        return status;
    };
    const auto settle = [&] {
        std::int32_t status = call([&] { return capture.BeginCaptureGraph(false); });
        for (int i = 0; status == capture_status::Pending && i < 2000; ++i) {
            std::this_thread::sleep_for(10ms);
            status = call([&] { return capture.PollCaptureGraph(); });
        }
        return status;
    };

    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(settle(), capture_status::Fail);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, kStartLimit);
    EXPECT_TRUE(Logged("did not start within 2000 ms"));
    EXPECT_LT(longestCall, kStartLimit / 2) << "a call waited for the source's open";
    EXPECT_TRUE(boxes.Boxes.empty());

    FifoWriter writer(fifo);
    bool running = false;
    const auto back = std::chrono::steady_clock::now();
    while (!running && std::chrono::steady_clock::now() - back < 20s)
        running = settle() == capture_status::Ok;
    ASSERT_TRUE(running) << "the returned stream was not taken";
    EXPECT_EQ(capture.W(), kW);
    EXPECT_EQ(grabber.W(), kW);
    EXPECT_TRUE(Logged("capture graph runs: filesrc location="));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(NextFrame(5000ms).has_value()) << "frame " << i;
        grabber.ReleaseFrame();
    }
    EXPECT_LT(longestCall, kStartLimit / 2);
    writer.Stop();
}

TEST_F(GstGraph, AWriterBackBeforeTheRebuildIsNotTakenByTheEndedStream) {
    const fs::path fifo = dir / "camera.fifo";
    ASSERT_NO_FATAL_FAILURE(UseFifoCamera(fifo));
    // Limits a loaded machine meets: a start that timed out would close the returned writer
    // on its release, which is not what this test is about.
    CaptureGraph& capture = Graph(5000ms, 2000ms);
    auto first = std::make_unique<FifoWriter>(fifo);
    ASSERT_EQ(capture.BuildCaptureGraph(false), capture_status::Ok);
    ASSERT_TRUE(NextFrame(2000ms).has_value());
    grabber.ReleaseFrame();
    first.reset(); // the writer goes; the stream ends
    // The ended stream lets go of the FIFO by itself: wait (bounded) until no descriptor of
    // this process names it any more, however busy the machine is.
    const auto holdsFifo = [&fifo] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec))
            if (fs::read_symlink(entry.path(), ec) == fifo)
                return true;
        return false;
    };
    for (int i = 0; i < 100 && holdsFifo(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(holdsFifo()) << "the ended stream still holds the FIFO after 5 s";

    // A new writer opens the FIFO before the watchdog rebuilds: the ended stream must have
    // let go of its end, or the writer's frames go to it and its release closes the writer.
    FifoWriter second(fifo);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(capture.BuildCaptureGraph(false), capture_status::Ok);
    // Its frames reach the new pipeline: with the old stream still holding its end they went
    // to that stream and stopped after one. (A reader that opens and closes at once while the
    // new pipeline starts may be counted by the writer; it loses no frame, so it is not
    // counted against the capture here.)
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(NextFrame(2000ms).has_value()) << "frame " << i;
        grabber.ReleaseFrame();
    }
}

std::size_t OpenFiles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST_F(GstGraph, RebuildsLeaveNoFilesBehind) {
    const fs::path fifo = dir / "camera.fifo";
    ASSERT_NO_FATAL_FAILURE(UseFifoCamera(fifo));
    // Limits that a loaded machine meets: a start with a writer takes well under a second.
    CaptureGraph& capture = Graph(4000ms, 1000ms);
    std::size_t before = 0;
    for (int round = 0; round < 4; ++round) {
        {
            FifoWriter writer(fifo);
            ASSERT_EQ(capture.BuildCaptureGraph(false), capture_status::Ok) << "round " << round;
            ASSERT_TRUE(NextFrame(4000ms).has_value());
            grabber.ReleaseFrame();
        } // the writer goes, the stream ends
        std::this_thread::sleep_for(300ms);
        EXPECT_NE(capture.BuildCaptureGraph(false), capture_status::Ok); // nobody writes
        if (round == 1)
            before = OpenFiles(); // after the runtime's own first-use files
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(OpenFiles(), before) << "each rebuild leaves files open";
}

TEST_F(GstGraph, ARebuildWhileTheOldProducerIsBlockedLeavesOnlyTheNewPipelineDelivering) {
    settings.CameraPipeline = "videotestsrc is-live=true pattern=white";
    ASSERT_EQ(Graph(5000ms, 300ms).BuildCaptureGraph(false), capture_status::Ok);
    // Nobody consumes: two frames fill the ring and the streaming thread blocks on the third.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ring.FilledSlots().Count() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ring.FilledSlots().Count(), 2);
    std::this_thread::sleep_for(200ms);

    settings.CameraPipeline = "videotestsrc is-live=true pattern=black";
    auto rebuild = std::async(std::launch::async, [&] { return Graph().BuildCaptureGraph(false); });
    if (rebuild.wait_for(20s) != std::future_status::ready) {
        ring.Shutdown(); // frees the blocked producer, so that the test can end
        FAIL() << "the rebuild deadlocked on the producer blocked in the full ring";
    }
    EXPECT_EQ(rebuild.get(), capture_status::Ok);
    EXPECT_TRUE(Logged("did not stop within 300 ms"));

    // The two stored white frames, and the one the blocked thread was holding, come first;
    // after them only black frames arrive.
    int whiteFrames = 0;
    std::optional<FrameView> frame;
    while ((frame = NextFrame()) && frame->Green(10, 10) > 200) {
        ++whiteFrames;
        grabber.ReleaseFrame();
        ASSERT_LE(whiteFrames, 3) << "the old pipeline still delivers";
    }
    ASSERT_TRUE(frame.has_value()) << "the new pipeline delivered nothing";
    grabber.ReleaseFrame();
    for (int i = 0; i < 10; ++i) {
        frame = NextFrame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_LT(frame->Green(10, 10), 50) << "frame " << i << " came from the old pipeline";
        grabber.ReleaseFrame();
    }
}

// --- the pipeline alone ------------------------------------------------------------------

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Restores the process-wide tracing switch that a test changes.
struct LatencyTraceScope {
    explicit LatencyTraceScope(bool on) { SetLatencyTrace(on); }
    ~LatencyTraceScope() { SetLatencyTrace(before); }
    bool before = LatencyTraceOn();
};

const CameraSourceChoice kLiveCamera{CameraSourceChoice::Kind::Description,
                                   "videotestsrc is-live=true"};

TEST(GstPipeline, ThePreviewTakesFramesOnlyWhileActive) {
    std::unique_ptr<CameraSource> made = CameraSourceGst::Create();
    ASSERT_NE(made, nullptr);
    auto& source = static_cast<CameraSourceGst&>(*made);
    std::atomic<int> frames{0};
    ASSERT_FALSE(source.Build(kLiveCamera, 0, [&](const CameraFrame&) { ++frames; }));
    ASSERT_FALSE(source.Run(5000ms));
    const auto framesFromNow = [&](int more) {
        const int until = frames.load() + more;
        return Eventually([&] { return frames.load() >= until; });
    };

    ASSERT_TRUE(framesFromNow(10));
    EXPECT_EQ(source.PreviewFrames(), 0u) << "a preview nobody shows took frames";
    source.SetPreviewActive(true);
    EXPECT_TRUE(Eventually([&] { return source.PreviewFrames() >= 5; }))
        << "the shown preview drew nothing";
    source.SetPreviewActive(false);
    ASSERT_TRUE(framesFromNow(5)); // what was queued for the preview drains
    const std::uint64_t drawn = source.PreviewFrames();
    ASSERT_TRUE(framesFromNow(10));
    EXPECT_EQ(source.PreviewFrames(), drawn) << "the preview went on after it was hidden";
    EXPECT_TRUE(source.Release(2000ms));
}

TEST(GstPipeline, FramesCarryTheirArrivalTimeOnlyWhileTracing) {
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "tracing" : "not tracing");
        LatencyTraceScope scope(tracing);
        std::unique_ptr<CameraSource> source = CameraSourceGst::Create();
        ASSERT_NE(source, nullptr);
        std::mutex mutex;
        // (arrival, when the callback ran) of each frame
        std::vector<
            std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
            seen;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_FALSE(source->Build(kLiveCamera, 0, [&](const CameraFrame& frame) {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex);
            seen.emplace_back(frame.ArrivalTime, now);
        }));
        ASSERT_FALSE(source->Run(5000ms));
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return seen.size() >= 3;
        }));
        EXPECT_TRUE(source->Release(2000ms));
        for (const auto& [arrival, delivered] : seen) {
            if (!tracing) {
                EXPECT_EQ(arrival, std::chrono::steady_clock::time_point{});
                continue;
            }
            EXPECT_GE(arrival, started);
            EXPECT_LE(arrival, delivered);
        }
    }
}

TEST(GstPipeline, MjpegIsDecodedAndScaledLikeEveryOtherSource) {
    // A camera that sends white MJPEG pictures of 800 x 600 (the pipeline encodes them here):
    // in the mode chosen for it, as a description whose own output is JPEG, and as one whose
    // JPEG comes out of a demuxer's pad that appears only once the stream runs.
    const std::string camera = "videotestsrc is-live=true pattern=white ! "
                               "video/x-raw,width=800,height=600,framerate=30/1 ! jpegenc";
    const std::string mode = "image/jpeg,width=800,height=600,framerate=30/1";
    const std::string asJpeg = " ! capsfilter caps=" + mode;
    for (const auto& [description, sourceCaps] :
         {std::pair{camera, mode}, std::pair{camera + asJpeg, std::string()},
          std::pair{camera + " ! multipartmux ! multipartdemux single-stream=true" + asJpeg,
                    std::string()}}) {
        SCOPED_TRACE(description + " in mode \"" + sourceCaps + "\"");
        std::unique_ptr<CameraSource> source = CameraSourceGst::Create();
        ASSERT_NE(source, nullptr);
        CameraSourceChoice choice{CameraSourceChoice::Kind::Description, description};
        choice.SourceCaps = sourceCaps;
        std::mutex mutex;
        // width, height, the middle pixel's green byte once packed, the pixels as they came
        std::optional<std::tuple<std::int32_t, std::int32_t, int, FramePixels>> seen;
        const std::optional<CameraError> built = source->Build(choice, 0, [&](const CameraFrame& frame) {
            std::lock_guard lock(mutex);
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(frame.Length));
            PackFrameInto(frame, packed.data());
            const FrameView view{frame.Width, frame.Height, packed.data()};
            seen.emplace(frame.Width, frame.Height, view.Green(frame.Width / 2, frame.Height / 2),
                         frame.Pixels);
        });
        ASSERT_FALSE(built) << built->Message;
        ASSERT_FALSE(source->Run(5000ms));
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return seen.has_value();
        }));
        EXPECT_TRUE(source->Release(2000ms));
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::get<0>(*seen), kW);
        EXPECT_EQ(std::get<1>(*seen), kH);
        EXPECT_GE(std::get<2>(*seen), 220) << "the decoded picture is not the camera's white";
        EXPECT_EQ(std::get<3>(*seen), FramePixels::I420) << "the decoder's output was converted";
    }
}

TEST(GstPipeline, YuvCamerasReachTheFrameSinkUnconvertedAndPackUpright) {
    // An upright BGR picture (grey 120, a green band along the top four rows, a green 8 x 8 block
    // near the top right) as a YUY2 and as an I420 camera send it.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW * kH * 3), 120);
    const auto at = [&](int x, int y) { return picture.data() + (static_cast<std::size_t>(y) * kW + x) * 3; };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < kW; ++x)
            at(x, y)[1] = 200;
    for (int y = 20; y < 28; ++y)
        for (int x = 600; x < 608; ++x)
            at(x, y)[1] = 250;
    test::TempDir temp;
    const fs::path file = temp.Path() / "upright.bgr";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 3; ++i)
            out.write(reinterpret_cast<const char*>(picture.data()),
                      static_cast<std::streamsize>(picture.size()));
    }
    for (const auto& [format, pixels] :
         {std::pair{"YUY2", FramePixels::YUY2}, std::pair{"I420", FramePixels::I420}}) {
        SCOPED_TRACE(format);
        std::unique_ptr<CameraSource> source = CameraSourceGst::Create();
        ASSERT_NE(source, nullptr);
        const CameraSourceChoice choice{
            CameraSourceChoice::Kind::Description,
            "filesrc location=" + file.string() +
                " ! rawvideoparse width=640 height=480 format=bgr framerate=30/1 ! videoconvert ! "
                "capsfilter caps=video/x-raw,format=" + format};
        std::mutex mutex;
        std::optional<FramePixels> seen;
        std::vector<std::uint8_t> packed(picture.size());
        const std::optional<CameraError> built = source->Build(choice, 0, [&](const CameraFrame& frame) {
            std::lock_guard lock(mutex);
            if (seen)
                return;
            seen = frame.Pixels;
            PackFrameInto(frame, packed.data());
        });
        ASSERT_FALSE(built) << built->Message;
        ASSERT_FALSE(source->Run(5000ms));
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return seen.has_value();
        }));
        EXPECT_TRUE(source->Release(2000ms));
        std::lock_guard lock(mutex);
        EXPECT_EQ(*seen, pixels) << "the pipeline converted the camera's pixels itself";
        const FrameView view{kW, kH, packed.data()};
        EXPECT_NEAR(view.Green(0, 0), 200, 6);
        EXPECT_NEAR(view.Green(kW - 1, 1), 200, 6);
        EXPECT_NEAR(view.Green(0, kH - 1), 120, 6);
        EXPECT_NEAR(view.Green(603, 23), 250, 6);
        EXPECT_NEAR(view.Green(603, kH - 1 - 23), 120, 6);
        EXPECT_NEAR(packed[1], 120, 6) << "the first row in memory is the picture's bottom row";
    }
}

TEST(GstPipeline, AModeTheSourceCannotGiveFailsTheBuild) {
    for (const char* caps : {"image/jpeg,width=640,height=480", "not caps at all"}) {
        SCOPED_TRACE(caps);
        std::unique_ptr<CameraSource> source = CameraSourceGst::Create();
        ASSERT_NE(source, nullptr);
        CameraSourceChoice choice{CameraSourceChoice::Kind::Description,
                                  "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=YUY2"};
        choice.SourceCaps = caps;
        const std::optional<CameraError> e = source->Build(choice, 0, [](const CameraFrame&) {});
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Step, CameraStep::Link) << e->Message;
    }
}

} // namespace
} // namespace brivanta
