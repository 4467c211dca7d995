// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/WaylandScreenCopy.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandShmBuffer.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <optional>

namespace brivanta::wayland {

namespace {

// One frame's copy: what the compositor offered, and how it ended.
struct FrameCopy {
    struct Offer {
        std::uint32_t format = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t stride = 0;
    };
    // Empty until a buffer event comes. It can still be empty once the offers are complete, so
    // Capture tests it before reading it.
    std::optional<Offer> shm; // the shared-memory buffer it can fill
    bool offersDone = false;  // buffer_done came (version 3), or the offers are complete
    bool yInvert = false;
    bool ready = false;
    bool failed = false;

    static FrameCopy* Self(void* data) { return static_cast<FrameCopy*>(data); }
    static void Buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
                       std::uint32_t height, std::uint32_t stride) {
        // The protocol sends unsigned sizes while wl_shm takes signed ones. A width or height too
        // large for int32 turns negative here, and WaylandShmBuffer::Create refuses it.
        Self(data)->shm = Offer{format, static_cast<std::int32_t>(width),
                                static_cast<std::int32_t>(height), static_cast<std::int32_t>(stride)};
    }
    static void Flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
        Self(data)->yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    }
    static void Ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
        Self(data)->ready = true;
    }
    static void Failed(void* data, zwlr_screencopy_frame_v1*) { Self(data)->failed = true; }
    // Nothing here needs the damage or dmabuf events, but their slots must be filled: libwayland
    // aborts when an event arrives for a null listener entry.
    static void Damage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t) {}
    static void Dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void BufferDone(void* data, zwlr_screencopy_frame_v1*) { Self(data)->offersDone = true; }

    static constexpr zwlr_screencopy_frame_v1_listener kFrame{Buffer, Flags, Ready, Failed,
                                                              Damage, Dmabuf, BufferDone};
};

// The four formats Capture can turn into RGB32: 8 bits per channel in a 32-bit word, differing
// only in the order of red and blue and in whether the top byte is alpha.
bool Readable(std::uint32_t format) {
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 ||
           format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

} // namespace

namespace {

// Runs one frame through its two phases: wait for the offer, then copy into a buffer of exactly
// that format, size and stride and wait for ready or failed. A null `area` means the whole output.
QImage Capture(WaylandConnection& connection, WaylandOutput& output, const ScreenArea* area,
               std::chrono::milliseconds limit) {
    zwlr_screencopy_manager_v1* manager = connection.ScreenCopy();
    if (!manager || (area && area->Empty()))
        return {};
    FrameCopy copy;
    zwlr_screencopy_frame_v1* frame =
        area ? zwlr_screencopy_manager_v1_capture_output_region(manager, 0, output.Proxy(), area->left,
                                                                area->top, area->Width(), area->Height())
             : zwlr_screencopy_manager_v1_capture_output(manager, 0, output.Proxy());
    // The listener writes into `copy` on this stack frame, so the frame proxy has to be destroyed
    // before this function returns.
    zwlr_screencopy_frame_v1_add_listener(frame, &FrameCopy::kFrame, &copy);
    // A version 3 frame may offer several buffer types and closes the list with buffer_done; a
    // version 1 or 2 frame never sends that, so waiting for it would only run into the limit.
    const bool announcesDone = zwlr_screencopy_frame_v1_get_version(frame) >=
                               ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION;
    // Before version 3 the buffer event is all there is, and it comes first.
    const bool offered = connection.DispatchUntil(
        [&] { return copy.failed || (announcesDone ? copy.offersDone : copy.shm.has_value()); }, limit);
    std::unique_ptr<WaylandShmBuffer> buffer;
    if (offered && !copy.failed && copy.shm && Readable(copy.shm->format))
        buffer = WaylandShmBuffer::Create(connection.Shm(), copy.shm->width, copy.shm->height,
                                          copy.shm->format, copy.shm->stride);
    QImage result;
    if (buffer) {
        zwlr_screencopy_frame_v1_copy(frame, buffer->Proxy());
        // This second wait is handed the full `limit` again, not what the first one left over.
        if (connection.DispatchUntil([&] { return copy.ready || copy.failed; }, limit) && copy.ready) {
            const QImage& pixels = buffer->Image();
            const std::uint32_t f = copy.shm->format;
            // Both branches give the result pixels of its own, which it needs because `buffer`
            // unmaps its memory on return. Example: red in ABGR8888 is 0xFF0000FF, which the image
            // reads as blue; rgbSwapped makes it 0xFFFF0000.
            result = (f == WL_SHM_FORMAT_XBGR8888 || f == WL_SHM_FORMAT_ABGR8888)
                         ? pixels.rgbSwapped()
                         : pixels.copy();
            result = result.convertToFormat(QImage::Format_RGB32);
            // With this flag the rows come bottom first, so a vertical flip puts them right: of
            // 1080 rows, row 0 becomes row 1079.
            if (copy.yInvert)
                result = result.mirrored(false, true);
        }
    }
    // Every failure after the request ends here, since `result` is filled only after a ready
    // event.
    if (result.isNull())
        Log(logcat::Platform, copy.shm && !Readable(copy.shm->format)
                                  ? "screen copy: the compositor offers no 32-bit RGB buffer"
                                  : "screen copy: the compositor gave no picture of the output");
    zwlr_screencopy_frame_v1_destroy(frame);
    return result;
}

} // namespace

QImage CaptureOutput(WaylandConnection& connection, WaylandOutput& output,
                     std::chrono::milliseconds limit) {
    return Capture(connection, output, nullptr, limit);
}

QImage CaptureOutputArea(WaylandConnection& connection, WaylandOutput& output, const ScreenArea& area,
                         std::chrono::milliseconds limit) {
    return Capture(connection, output, &area, limit);
}

} // namespace brivanta::wayland
