// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gst/CameraSourceGst.h"

#include "platform/FreeMemory.h"
#include "platform/Log.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brivanta {

namespace {

constexpr auto kDestructorReleaseLimit = std::chrono::milliseconds(2000);
// BGR, or the YUV layouts that cameras and the JPEG decoder give, which the frame sink converts
// to BGR while it copies them into the ring: a conversion element would convert them in a pass
// of its own into a buffer of its own (YUY2 to BGR by videoconvert costs about six times as
// much as the whole copy). Other formats are converted to the nearest of these.
constexpr const char* kFrameCaps = "video/x-raw,format={BGR,YUY2,I420},width=640,height=480";

// The frame sink's layout for a negotiated format; false for one it does not take.
bool PixelsOf(const GstVideoInfo& info, FramePixels& pixels) {
    switch (GST_VIDEO_INFO_FORMAT(&info)) {
    case GST_VIDEO_FORMAT_BGR:
        pixels = FramePixels::BGR;
        return true;
    case GST_VIDEO_FORMAT_YUY2:
        pixels = FramePixels::YUY2;
        return true;
    case GST_VIDEO_FORMAT_I420:
        pixels = FramePixels::I420;
        return true;
    default:
        return false;
    }
}

YuvMatrix MatrixOf(const GstVideoInfo& info) {
    const GstVideoColorimetry& c = GST_VIDEO_INFO_COLORIMETRY(&info);
    const bool full = c.range == GST_VIDEO_COLOR_RANGE_0_255;
    if (c.matrix == GST_VIDEO_COLOR_MATRIX_BT709)
        return full ? YuvMatrix::Bt709Full : YuvMatrix::Bt709;
    return full ? YuvMatrix::Bt601Full : YuvMatrix::Bt601;
}

std::string Ms(std::chrono::milliseconds limit) {
    return std::to_string(limit.count()) + " ms";
}

// Makes an element, adds it to the bin and returns it (owned by the bin); null on failure.
GstElement* AddElement(GstBin* bin, const char* factory, const char* name) {
    GstElement* element = gst_element_factory_make(factory, name);
    if (element == nullptr)
        return nullptr;
    // Sink the floating reference first, so that a refused add still frees the element.
    gst_object_ref_sink(element);
    const bool added = gst_bin_add(bin, element);
    gst_object_unref(element);
    return added ? element : nullptr;
}

// The FIFOs that the elements of a parsed source read from (a "location" naming a FIFO).
std::vector<std::string> FifoLocations(GstElement* source) {
    std::vector<std::string> fifos;
    const auto consider = [&fifos](GstElement* element) {
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "location");
        if (spec == nullptr || spec->value_type != G_TYPE_STRING || !(spec->flags & G_PARAM_READABLE))
            return;
        gchar* location = nullptr;
        g_object_get(element, "location", &location, nullptr);
        struct stat st {};
        if (location != nullptr && ::stat(location, &st) == 0 && S_ISFIFO(st.st_mode))
            fifos.emplace_back(location);
        g_free(location);
    };
    consider(source);
    if (!GST_IS_BIN(source))
        return fifos;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(source));
    GValue item = G_VALUE_INIT;
    bool more = true;
    while (more) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            consider(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            fifos.clear();
            gst_iterator_resync(it);
            break;
        default:
            more = false;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return fifos;
}

// A source that opens a FIFO without a writer blocks in open() inside the state change, and
// nothing in GStreamer can interrupt it; the stop would wait for it until some writer comes,
// and then take that writer's stream down with it. Opening the FIFO for writing ourselves
// (without blocking: it fails at once when nobody waits to read) ends the reader's wait; our
// end closes at once, so the reader sees the end of the stream and the stop goes on. A real
// writer that is there meanwhile is not disturbed: the reader keeps its data.
void ReleaseStuckOpens(const std::vector<std::string>& fifos) {
    for (const std::string& path : fifos) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
}

bool IsNegotiationError(const GError* error, const gchar* debug) {
    return g_error_matches(error, GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION) ||
           g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT) ||
           g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE) ||
           (debug != nullptr && std::strstr(debug, "not-negotiated") != nullptr);
}

// Gives a parsed source bin its unlinked output pad as its own "src" pad (none when it has
// no unlinked output; the link behind it then fails as for any source without one).
void GhostOutput(GstBin* bin) {
    GstPad* output = gst_bin_find_unlinked_pad(bin, GST_PAD_SRC);
    if (output == nullptr)
        return;
    GstPad* ghost = gst_ghost_pad_new("src", output);
    gst_object_unref(output);
    if (ghost == nullptr)
        return;
    gst_pad_set_active(ghost, TRUE);
    if (!gst_element_add_pad(GST_ELEMENT(bin), ghost))
        gst_object_unref(ghost);
}

// True when every structure of `caps` is JPEG (and there is at least one).
bool OnlyJpeg(const GstCaps* caps) {
    if (caps == nullptr || gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return false;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        if (!gst_structure_has_name(gst_caps_get_structure(caps, i), "image/jpeg"))
            return false;
    return true;
}

// True when the source can give nothing but JPEG, as its output pad answers before the start.
bool GivesOnlyJpeg(GstElement* source) {
    GstPad* pad = gst_element_get_static_pad(source, "src");
    if (pad == nullptr)
        return false;
    GstCaps* caps = gst_pad_query_caps(pad, nullptr);
    gst_object_unref(pad);
    const bool jpeg = OnlyJpeg(caps);
    if (caps != nullptr)
        gst_caps_unref(caps);
    return jpeg;
}

} // namespace

struct CameraSourceGst::Session {
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ~Session() {
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            if (GstBus* bus = gst_element_get_bus(pipeline)) {
                gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
                gst_object_unref(bus);
            }
            gst_object_unref(pipeline);
        }
        if (frameCaps != nullptr)
            gst_caps_unref(frameCaps);
    }

    GstElement* pipeline = nullptr;     // our reference
    std::vector<std::string> fifos;     // FIFOs the source reads; set by Build only
    std::weak_ptr<Session> self;        // for the stop at the end of the stream
    GstElement* preview = nullptr;      // owned by the pipeline
    GstElement* previewValve = nullptr; // owned by the pipeline
    FrameCallback onFrame;
    std::shared_ptr<std::atomic<int>> inCallback; // frame callbacks running now

    // Set by Release() on the main thread, polled by the streaming thread before each frame
    // and by the start thread before it starts; it guards no data, so relaxed.
    std::atomic<bool> closing{false};

    // Serialises the start and the stop, so that a late start never follows the stop.
    std::mutex stateMutex;

    // Streaming thread only: the caps of the last frame and what they say.
    GstCaps* frameCaps = nullptr;
    GstVideoInfo frameInfo{};
    bool frameInfoValid = false;
    FramePixels framePixels = FramePixels::BGR;
    YuvMatrix frameMatrix = YuvMatrix::Bt601;

    // Counted by the preview sink's streaming thread, read by tests. Relaxed.
    std::atomic<std::uint64_t> previewFrames{0};

    // Shared between the main thread, the bus (any posting thread) and the start thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<CameraError> busError; // first error not yet taken
    std::optional<FrameSize> negotiated; // from the frame sink's caps
    bool started = false;                // Run() succeeded: later errors are also logged
    bool stateDone = false;              // the start thread's state change returned
    GstStateChangeReturn stateResult = GST_STATE_CHANGE_FAILURE;
    std::chrono::steady_clock::time_point runBegan; // BeginRun(); main thread only
};

namespace {

using Session = CameraSourceGst::Session;

// A stream that ended (its writer went away) must let go of its source at once: a FIFO's
// read end left open would take the next writer's first frames, and the release of this
// pipeline later would then close that writer's stream. The stop runs on a thread of its own
// (a state change from the streaming thread would wait for itself).
void StopAtEndOfStream(Session& s) {
    std::shared_ptr<Session> keep = s.self.lock();
    if (!keep || keep->closing.load(std::memory_order_relaxed))
        return;
    try {
        std::thread([keep] {
            std::lock_guard state(keep->stateMutex);
            if (!keep->closing.load(std::memory_order_relaxed))
                gst_element_set_state(keep->pipeline, GST_STATE_NULL);
        }).detach();
    } catch (const std::system_error&) {
        // The release closes it later.
    }
    Log(logcat::Capture, "the camera stream ended");
}

// Every bus message comes here on the thread that posts it; none is queued, so nothing piles
// up on a bus that no main loop pops. The first error is kept as a value.
void HandleBusMessage(Session& s, GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        StopAtEndOfStream(s);
        return;
    }
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return;
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    CameraError e;
    const bool fromPreview =
        s.preview != nullptr && GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(s.preview);
    e.Step = fromPreview                        ? CameraStep::Preview
             : IsNegotiationError(error, debug) ? CameraStep::Link
                                                : CameraStep::Run;
    e.Message = std::string(GST_MESSAGE_SRC_NAME(message) ? GST_MESSAGE_SRC_NAME(message) : "?") +
                ": " + (error != nullptr ? error->message : "error");
    if (debug != nullptr)
        e.Message += std::string(" (") + debug + ")";
    g_clear_error(&error);
    g_free(debug);

    bool logIt = false;
    {
        std::lock_guard lock(s.mutex);
        if (!s.busError)
            s.busError = e;
        logIt = s.started;
    }
    s.changed.notify_all();
    if (logIt)
        Log(logcat::Capture, "camera pipeline error: " + e.Message);
}

GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer user) {
    HandleBusMessage(*static_cast<Session*>(user), message);
    // A sync handler that drops a message owns it. Each message holds its source element:
    // one left unreffed kept the whole pipeline alive after its release, with its threads'
    // files and its buffers, a few more with every rebuild of the capture.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// The frame sink's caps, seen on the streaming thread before the first frame.
GstPadProbeReturn OnGrabberEvent(GstPad*, GstPadProbeInfo* info, gpointer user) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstVideoInfo video;
    if (caps == nullptr || !gst_video_info_from_caps(&video, caps))
        return GST_PAD_PROBE_OK;
    auto& s = *static_cast<Session*>(user);
    {
        std::lock_guard lock(s.mutex);
        s.negotiated = FrameSize{GST_VIDEO_INFO_WIDTH(&video), GST_VIDEO_INFO_HEIGHT(&video)};
    }
    s.changed.notify_all();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnPreviewBuffer(GstPad*, GstPadProbeInfo*, gpointer user) {
    static_cast<Session*>(user)->previewFrames.fetch_add(1, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

GstFlowReturn OnNewSample(GstAppSink* sink, gpointer user) {
    const auto arrival = LatencyTraceOn() ? std::chrono::steady_clock::now()
                                          : std::chrono::steady_clock::time_point{};
    auto& s = *static_cast<Session*>(user);
    // The sample is already there when this is called; a zero time-out never waits.
    GstSample* sample = gst_app_sink_try_pull_sample(sink, 0);
    if (sample == nullptr)
        return GST_FLOW_OK;
    if (s.closing.load(std::memory_order_relaxed)) {
        gst_sample_unref(sample);
        return GST_FLOW_FLUSHING;
    }
    GstCaps* caps = gst_sample_get_caps(sample);
    if (caps != s.frameCaps) {
        gst_caps_replace(&s.frameCaps, caps);
        s.frameInfoValid = caps != nullptr && gst_video_info_from_caps(&s.frameInfo, caps) &&
                           PixelsOf(s.frameInfo, s.framePixels);
        if (s.frameInfoValid)
            s.frameMatrix = MatrixOf(s.frameInfo);
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (buffer == nullptr || !s.frameInfoValid ||
        !gst_video_frame_map(&frame, &s.frameInfo, buffer, GST_MAP_READ)) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    // GStreamer's rows run top to bottom, maybe padded to a stride; the receiver turns and
    // packs them while it copies them into its own buffer (one copy per frame).
    CameraFrame f;
    f.ArrivalTime = arrival;
    f.SampleTime = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<double>(GST_BUFFER_PTS(buffer)) /
                                                         static_cast<double>(GST_SECOND)
                                                   : 0.0;
    f.Width = GST_VIDEO_FRAME_WIDTH(&frame);
    f.Height = GST_VIDEO_FRAME_HEIGHT(&frame);
    f.Data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    f.Stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    f.TopRowFirst = true;
    f.Length = f.Width * 3 * f.Height; // once packed as BGR
    f.Pixels = s.framePixels;
    f.Matrix = s.frameMatrix;
    if (f.Pixels == FramePixels::I420) {
        for (int plane = 0; plane < 2; ++plane) {
            f.Chroma[plane] =
                static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane + 1));
            f.ChromaStride[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane + 1);
        }
    }
    if (s.onFrame) {
        s.inCallback->fetch_add(1, std::memory_order_relaxed);
        s.onFrame(f);
        s.inCallback->fetch_sub(1, std::memory_order_relaxed);
    }
    gst_video_frame_unmap(&frame);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

CameraSourceGst::CameraSourceGst() : session_(std::make_shared<Session>()) {
    session_->self = session_;
    session_->inCallback = inCallback_;
}

CameraSourceGst::~CameraSourceGst() {
    Release(kDestructorReleaseLimit);
}

std::unique_ptr<CameraSource> CameraSourceGst::Create() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ready = gst_init_check(nullptr, nullptr, &error);
        if (!ready)
            Log(logcat::Capture, std::string("GStreamer cannot start: ") +
                                     (error != nullptr ? error->message : "unknown reason"));
        g_clear_error(&error);
    });
    if (!ready)
        return nullptr;
    return std::unique_ptr<CameraSource>(new CameraSourceGst());
}

CameraSourceFactory CameraSourceGst::Factory() {
    return [] { return Create(); };
}

std::optional<CameraError> CameraSourceGst::Build(const CameraSourceChoice& choice,
                                                  NativeWindowId previewWindow,
                                                  FrameCallback onFrame) {
    if (!session_ || session_->pipeline != nullptr)
        return CameraError{CameraStep::Pipeline, "the pipeline object was used already"};
    Session& s = *session_;

    GstElement* pipeline = gst_pipeline_new("Brivanta capture");
    if (pipeline == nullptr)
        return CameraError{CameraStep::Pipeline, "gst_pipeline_new failed"};
    s.pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
    stopped_->store(false);
    GstBin* bin = GST_BIN(s.pipeline);
    if (GstBus* bus = gst_element_get_bus(s.pipeline)) {
        gst_bus_set_sync_handler(bus, OnBusMessage, &s, nullptr);
        gst_object_unref(bus);
    }

    GstElement* source = nullptr;
    if (choice.kind == CameraSourceChoice::Kind::Device) {
        source = AddElement(bin, "v4l2src", "Cap");
        if (source == nullptr)
            return CameraError{CameraStep::Source,
                               "no v4l2src element (gstreamer1.0-plugins-good)"};
        g_object_set(source, "device", choice.Value.c_str(), nullptr);
    } else {
        GError* error = nullptr;
        // The description is the user's own pipeline text, parsed by GStreamer alone (no
        // shell). The error is checked even when an element comes back: some descriptions
        // parse into a partial bin together with an error.
        // Only the output is ghosted: a pad that a demuxer makes while it runs is linked to
        // its element by the parser later, and a ghost of that element's sink pad, made
        // because it was unlinked at parse time, would take its place.
        GstElement* parsed = gst_parse_bin_from_description_full(
            choice.Value.c_str(), FALSE, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
        if (error != nullptr || parsed == nullptr) {
            const std::string why = error != nullptr ? error->message : "no element";
            g_clear_error(&error);
            if (parsed != nullptr)
                gst_object_unref(gst_object_ref_sink(parsed));
            return CameraError{CameraStep::Source,
                               "the camera pipeline \"" + choice.Value + "\" does not parse: " + why};
        }
        gst_object_ref_sink(parsed);
        GhostOutput(GST_BIN(parsed));
        gst_object_set_name(GST_OBJECT(parsed), "Cap");
        const bool added = gst_bin_add(bin, parsed);
        gst_object_unref(parsed);
        if (!added)
            return CameraError{CameraStep::Source, "the camera could not be added to the pipeline"};
        source = parsed;
        s.fifos = FifoLocations(parsed);
    }

    // The camera's mode, when one was chosen: a caps filter right behind the source, so that
    // the source asks the camera for exactly that. MJPEG is decoded before the conversion,
    // both in a chosen mode and from a source that gives nothing but JPEG (a description
    // ending in image/jpeg takes the path of a camera in its MJPEG mode).
    GstElement* sourceEnd = source;
    bool jpeg = false;
    if (!choice.SourceCaps.empty()) {
        GstCaps* modeCaps = gst_caps_from_string(choice.SourceCaps.c_str());
        GstElement* mode = modeCaps != nullptr ? AddElement(bin, "capsfilter", "CameraMode") : nullptr;
        if (mode == nullptr) {
            if (modeCaps != nullptr)
                gst_caps_unref(modeCaps);
            return CameraError{CameraStep::Link, "the camera mode \"" + choice.SourceCaps +
                                                     "\" cannot be asked for"};
        }
        g_object_set(mode, "caps", modeCaps, nullptr);
        jpeg = OnlyJpeg(modeCaps);
        gst_caps_unref(modeCaps);
        if (!gst_element_link(source, mode))
            return CameraError{CameraStep::Link,
                               "the camera does not offer the mode " + choice.SourceCaps};
        sourceEnd = mode;
    } else {
        jpeg = GivesOnlyJpeg(source);
    }
    if (jpeg) {
        GstElement* decode = AddElement(bin, "jpegdec", "Decode");
        if (decode == nullptr)
            return CameraError{CameraStep::Grabber,
                               "no jpegdec element (gstreamer1.0-plugins-good)"};
        if (!gst_element_link(sourceEnd, decode))
            return CameraError{CameraStep::Link, "the MJPEG decoder cannot be linked"};
        sourceEnd = decode;
    }

    GstElement* convert = AddElement(bin, "videoconvert", "Convert");
    GstElement* scale = AddElement(bin, "videoscale", "Scale");
    GstElement* format = AddElement(bin, "capsfilter", "Format");
    GstElement* tee = AddElement(bin, "tee", "Split");
    GstElement* grabber = AddElement(bin, "appsink", "Grabber");
    if (!convert || !scale || !format || !tee || !grabber)
        return CameraError{CameraStep::Grabber,
                           "the conversion elements or the appsink are missing "
                           "(gstreamer1.0-plugins-base)"};
    GstCaps* caps = gst_caps_from_string(kFrameCaps);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // One frame in the appsink, none dropped, and no queue before it: the frame sink's callback
    // runs on the camera's own streaming thread, so that a frame waits for nothing but the
    // ring, and a callback that blocks (the ring when both slots are full) holds the camera
    // back instead of piling up frames. (A queue would add a frame waiting and a thread hop
    // per frame.) The preview branch has its leaky queue and never holds this one back.
    g_object_set(grabber, "max-buffers", 1u, "drop", FALSE, "sync", FALSE, "emit-signals", FALSE,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnNewSample;
    s.onFrame = std::move(onFrame);
    gst_app_sink_set_callbacks(GST_APP_SINK(grabber), &callbacks, &s, nullptr);
    if (GstPad* pad = gst_element_get_static_pad(grabber, "sink")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnGrabberEvent, &s, nullptr);
        gst_object_unref(pad);
    }

    GstElement* previewValve = AddElement(bin, "valve", "PreviewValve");
    GstElement* previewQueue = AddElement(bin, "queue", "PreviewQueue");
    GstElement* previewConvert = AddElement(bin, "videoconvert", "PreviewConvert");
    GstElement* preview =
        AddElement(bin, previewWindow != 0 ? "ximagesink" : "fakesink", "Preview");
    if (!previewValve || !previewQueue || !previewConvert || !preview)
        return CameraError{CameraStep::Preview, previewWindow != 0
                                                    ? "no ximagesink element (gstreamer1.0-x)"
                                                    : "no valve or fakesink element"};
    s.preview = preview;
    s.previewValve = previewValve;
    // Closed until the preview is shown. The caps and segment still pass, so the branch is
    // negotiated at the start (a preview that cannot work fails the start as before) and
    // draws from the first frame after it opens.
    gst_util_set_object_arg(G_OBJECT(previewValve), "drop-mode", "forward-sticky-events");
    g_object_set(previewValve, "drop", TRUE, nullptr);
    // A sink behind a closed valve never gets a frame to preroll with; waiting for one would
    // hold a non-live source's pipeline in PAUSED (and the frame sink in its preroll) forever.
    g_object_set(preview, "async", FALSE, nullptr);
    if (GstPad* pad = gst_element_get_static_pad(preview, "sink")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnPreviewBuffer, &s, nullptr);
        gst_object_unref(pad);
    }
    // The preview may lose frames; it must never hold the frame sink back.
    gst_util_set_object_arg(G_OBJECT(previewQueue), "leaky", "downstream");
    g_object_set(previewQueue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time",
                 static_cast<guint64>(0), nullptr);
    if (previewWindow != 0) {
        if (!GST_IS_VIDEO_OVERLAY(preview))
            return CameraError{CameraStep::Preview, "the preview sink cannot draw into a window"};
        // Set before the sink starts, so that it never opens a window of its own.
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(preview),
                                            static_cast<guintptr>(previewWindow));
    }

    if (!gst_element_link_many(sourceEnd, convert, scale, format, tee, nullptr))
        return CameraError{CameraStep::Link,
                           "the camera's output cannot be linked to the BGR 640 x 480 conversion"};
    if (!gst_element_link_many(tee, grabber, nullptr) ||
        !gst_element_link_many(tee, previewValve, previewQueue, previewConvert, preview, nullptr))
        return CameraError{CameraStep::Link, "the tee's branches cannot be linked"};
    return std::nullopt;
}

void CameraSourceGst::SetPreviewActive(bool active) {
    if (session_ && session_->previewValve != nullptr)
        g_object_set(session_->previewValve, "drop", active ? FALSE : TRUE, nullptr);
}

std::uint64_t CameraSourceGst::PreviewFrames() const noexcept {
    return session_ ? session_->previewFrames.load(std::memory_order_relaxed) : 0;
}

namespace {

// The start has settled: an error came, the state change failed, or it succeeded and the
// frame sink knows its caps. Under the session's mutex.
bool StartSettled(const Session& s) {
    return s.busError.has_value() ||
           (s.stateDone && (s.stateResult == GST_STATE_CHANGE_FAILURE || s.negotiated.has_value()));
}

// The outcome of the start once it has settled or its time is up. Under the session's mutex.
RunProgress StartOutcome(Session& s, bool timeUp, std::chrono::milliseconds limit) {
    RunProgress p;
    if (s.busError) {
        p.Error = std::move(*s.busError);
        s.busError.reset();
        return p;
    }
    if (!StartSettled(s)) {
        if (!timeUp)
            p.Pending = true;
        else if (!s.stateDone)
            p.Error = CameraError{CameraStep::Run, "the pipeline did not start within " + Ms(limit)};
        else
            p.Error = CameraError{CameraStep::Format, "no frame format arrived within " + Ms(limit)};
        return p;
    }
    if (s.stateResult == GST_STATE_CHANGE_FAILURE) {
        p.Error = CameraError{CameraStep::Run, "the state change to PLAYING failed"};
        return p;
    }
    s.started = true;
    return p;
}

} // namespace

std::optional<CameraError> CameraSourceGst::BeginRun() {
    const std::shared_ptr<Session> s = session_;
    if (!s || s->pipeline == nullptr)
        return CameraError{CameraStep::Run, "the pipeline was not built"};
    {
        std::lock_guard lock(s->mutex);
        s->stateDone = false;
    }
    s->runBegan = std::chrono::steady_clock::now();
    // The state change runs on its own thread: opening a source can block without limit (a
    // FIFO without a writer, a hung driver, a network source that does not answer), and the
    // main thread must not.
    try {
        std::thread([s] {
            GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
            {
                std::lock_guard state(s->stateMutex);
                if (!s->closing.load(std::memory_order_relaxed))
                    result = gst_element_set_state(s->pipeline, GST_STATE_PLAYING);
            }
            {
                std::lock_guard lock(s->mutex);
                s->stateDone = true;
                s->stateResult = result;
            }
            s->changed.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return CameraError{CameraStep::Run, std::string("no thread for the start: ") + e.what()};
    }
    return std::nullopt;
}

RunProgress CameraSourceGst::PollRun(std::chrono::milliseconds limit) {
    const std::shared_ptr<Session> s = session_;
    if (!s || s->pipeline == nullptr)
        return {false, CameraError{CameraStep::Run, "the pipeline was not built"}};
    const bool timeUp = std::chrono::steady_clock::now() - s->runBegan >= limit;
    std::lock_guard lock(s->mutex);
    return StartOutcome(*s, timeUp, limit);
}

std::optional<CameraError> CameraSourceGst::Run(std::chrono::milliseconds limit) {
    if (std::optional<CameraError> e = BeginRun())
        return e;
    const std::shared_ptr<Session> s = session_;
    std::unique_lock lock(s->mutex);
    s->changed.wait_until(lock, s->runBegan + limit, [&] { return StartSettled(*s); });
    return StartOutcome(*s, /*timeUp=*/true, limit).Error;
}

std::optional<FrameSize> CameraSourceGst::NegotiatedSize() const {
    if (!session_)
        return std::nullopt;
    std::lock_guard lock(session_->mutex);
    if (!session_->started)
        return std::nullopt;
    return session_->negotiated;
}

std::optional<CameraError> CameraSourceGst::TakeBusError() {
    if (!session_)
        return std::nullopt;
    std::lock_guard lock(session_->mutex);
    std::optional<CameraError> e = std::move(session_->busError);
    session_->busError.reset();
    return e;
}

bool CameraSourceGst::Release(std::chrono::milliseconds limit) {
    std::shared_ptr<Session> s = std::move(session_);
    if (!s)
        return true;
    s->closing.store(true, std::memory_order_relaxed);
    if (s->pipeline == nullptr)
        return true;
    // The stop runs on its own thread: going to NULL joins the streaming threads, and one of
    // them may be blocked in the frame callback (both ring slots full) until a worker gives a
    // slot back. The thread keeps the session alive until the stop is done.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> stopped = done->get_future();
    stopped_->store(false);
    try {
        std::thread([s, done, flag = stopped_]() mutable {
            {
                // A start stuck in opening a FIFO holds the state lock: release its open.
                std::unique_lock state(s->stateMutex, std::defer_lock);
                while (!s->fifos.empty() && !state.try_lock()) {
                    ReleaseStuckOpens(s->fifos);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (!state.owns_lock())
                    state.lock();
                gst_element_set_state(s->pipeline, GST_STATE_NULL);
            }
            s.reset();
            // The streaming threads are gone, and the frames they read stay resident in
            // their pools unless handed back: each camera return would add its own.
            ReturnFreeMemory();
            flag->store(true);
            done->set_value();
        }).detach();
    } catch (const std::system_error& e) {
        Log(logcat::Capture, std::string("no thread to stop the camera pipeline: ") + e.what());
        stopped_->store(true); // nothing will ever stop it: do not wait for it
        return false;
    }
    if (stopped.wait_for(limit) == std::future_status::ready)
        return true;
    if (limit.count() == 0)
        return false; // the caller follows the stop through Stopped()
    Log(logcat::Capture, "the camera pipeline did not stop within " + Ms(limit) +
                             "; it stops in the background once its frame is taken");
    return false;
}

bool CameraSourceGst::Stopped() const { return stopped_->load(); }

bool CameraSourceGst::InFrameCallback() const {
    return inCallback_->load(std::memory_order_relaxed) > 0;
}

} // namespace brivanta
