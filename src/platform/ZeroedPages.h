// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace brivanta {

/// A block of memory mapped from the system, zeroed: a page is backed only once it is first
/// written, and the whole block goes back to the system when it goes. For a large scratch
/// picture of which little is ever drawn on.
class ZeroedPages {
public:
    ZeroedPages() = default;
    /// Data() is null when the system has no memory to map.
    explicit ZeroedPages(std::size_t bytes) noexcept;
    ~ZeroedPages();
    ZeroedPages(ZeroedPages&& other) noexcept;
    ZeroedPages& operator=(ZeroedPages&& other) noexcept;
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    [[nodiscard]] void* Data() const noexcept { return data_; }
    [[nodiscard]] std::size_t Size() const noexcept { return size_; }

private:
    void Release() noexcept;

    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace brivanta
