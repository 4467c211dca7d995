// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"

#include <QImage>

#include <cstdint>
#include <memory>

struct wl_buffer;
struct wl_shm;

namespace brivanta::wayland {

/// A wl_buffer in shared memory of its own, with a QImage over its pixels (no copy), so that
/// the toolkit's raster painter paints straight into what the compositor reads. Tracks
/// whether the compositor still holds it: from Attached until its release event.
class WaylandShmBuffer {
public:
    /// `format` is a wl_shm format (ARGB8888 or XRGB8888, which the image reads as
    /// premultiplied ARGB or RGB32); `stride` 0 means width * 4. Empty when the memory or the
    /// buffer cannot be made.
    static std::unique_ptr<WaylandShmBuffer> Create(wl_shm* shm, std::int32_t width,
                                                    std::int32_t height, std::uint32_t format,
                                                    std::int32_t stride = 0);
    ~WaylandShmBuffer();
    WaylandShmBuffer(const WaylandShmBuffer&) = delete;
    WaylandShmBuffer& operator=(const WaylandShmBuffer&) = delete;

    [[nodiscard]] wl_buffer* Proxy() const noexcept { return buffer_; }
    /// The pixels, zeroed at first (transparent black).
    [[nodiscard]] QImage& Image() noexcept { return image_; }
    /// True from Attached until the compositor releases the buffer.
    [[nodiscard]] bool Busy() const noexcept { return busy_; }
    /// Marks the buffer as the compositor's, until its release.
    void Attached() noexcept { busy_ = true; }

    /// What changed in the picture this buffer shows since it was last filled: what has to be
    /// copied into it before it goes out again (double buffering).
    ScreenArea Stale;

private:
    struct Listeners; // the wl_buffer's release listener

    WaylandShmBuffer() = default;

    wl_buffer* buffer_ = nullptr;
    void* memory_ = nullptr;
    std::size_t size_ = 0;
    QImage image_;
    bool busy_ = false;
};

} // namespace brivanta::wayland
