// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/WaylandShmBuffer.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

namespace brivanta::wayland {

struct WaylandShmBuffer::Listeners {
    static void Release(void* data, wl_buffer*) { static_cast<WaylandShmBuffer*>(data)->busy_ = false; }
    static constexpr wl_buffer_listener kBuffer{Release};
};

std::unique_ptr<WaylandShmBuffer> WaylandShmBuffer::Create(wl_shm* shm, std::int32_t width,
                                                           std::int32_t height, std::uint32_t format,
                                                           std::int32_t stride) {
    if (!shm || width <= 0 || height <= 0)
        return nullptr;
    if (stride <= 0)
        stride = width * 4;
    if (stride < width * 4)
        return nullptr;
    std::unique_ptr<WaylandShmBuffer> b(new WaylandShmBuffer);
    b->size_ = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd = ::memfd_create("brivanta-wayland-buffer", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::ftruncate(fd, static_cast<off_t>(b->size_)) != 0) {
        ::close(fd);
        return nullptr;
    }
    b->memory_ = ::mmap(nullptr, b->size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (b->memory_ == MAP_FAILED) {
        b->memory_ = nullptr;
        ::close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(b->size_));
    b->buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    // The buffer keeps the memory; neither the pool nor the descriptor is needed any more.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    wl_buffer_add_listener(b->buffer_, &Listeners::kBuffer, b.get());
    // wl_shm's 32-bit formats are words in this machine's order, as QImage's are.
    // (An X format's unused byte is no alpha: such pixels read as opaque.)
    const bool opaque = format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_XBGR8888;
    const QImage::Format f = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    b->image_ = QImage(static_cast<uchar*>(b->memory_), width, height, stride, f);
    return b;
}

WaylandShmBuffer::~WaylandShmBuffer() {
    image_ = QImage();
    if (buffer_)
        wl_buffer_destroy(buffer_);
    if (memory_)
        ::munmap(memory_, size_);
}

} // namespace brivanta::wayland
