// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ZeroedPages.h"

#include <sys/mman.h>
#include <utility>

namespace brivanta {

ZeroedPages::ZeroedPages(std::size_t bytes) noexcept {
    // mmap refuses a length of zero, so an empty block stays null with size 0.
    if (bytes == 0)
        return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null; storing it would make Release unmap an address that was never
    // mapped.
    if (p == MAP_FAILED)
        return;
    data_ = p;
    size_ = bytes;
}

ZeroedPages::~ZeroedPages() {
    Release();
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
    // Without this test a self-move would unmap the block it is meant to keep.
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// Clearing both fields makes a second call do nothing.
void ZeroedPages::Release() noexcept {
    if (data_)
        (void)munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace brivanta
