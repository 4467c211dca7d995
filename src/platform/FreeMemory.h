// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brivanta {

/// Gives the memory that the allocator holds free back to the system, in every thread's
/// pool. Large short-lived blocks (a camera pipeline's frames, a redraw's screen pictures)
/// stay resident after they are freed: the allocator keeps them for the next request of
/// their size, and a freed block that lies under a live one is never returned at all. Call
/// it after such a burst, off the frame path: it walks every pool (a millisecond or so).
void ReturnFreeMemory() noexcept;

/// From now on every block of kLargeBlock bytes or more is mapped on its own and goes back
/// to the system when it is freed, in every thread. By default the allocator takes such
/// blocks from its heaps once one of them was freed, and a thread's heap then keeps them
/// resident: each camera return left a few frames more in the heaps of streaming threads.
/// Call it first in main(), before any thread exists. Costs a page fault per page of each
/// such block, which matters only for blocks allocated at frame rate.
void ReturnLargeBlocksWhenFreed() noexcept;

/// From now on every small block merges with its free neighbours as soon as it is freed, so
/// that the free space of a thread's heap joins that heap's top, where free() gives it back.
/// By default the allocator keeps small freed blocks (128 bytes and less, past a per-thread
/// cache) in lists of their own, unmerged: the space beside them cannot join the top, and
/// ReturnFreeMemory() merges them but gives back only the main heap's top, never a thread
/// heap's. So each redraw left its outlines' memory resident in its threads' heaps, more with
/// every redraw of more ink. Call it first in main(), with ReturnLargeBlocksWhenFreed().
void MergeSmallBlocksWhenFreed() noexcept;

/// From now on at most kHeaps heaps serve all threads. By default each thread that runs while
/// every heap is taken gets a heap of its own, up to 8 a core, and every heap keeps up to
/// 128 kB of free memory resident at its top: a redraw's 15 workers left a dozen more heaps
/// than the start had made. Eight is what the allocator allows a one-core machine, and about
/// the heaps the start makes: threads share heaps from then on, which costs a redraw nothing
/// measurable, and a frame thread sharing with a thread of the lowest priority waited at most
/// 25 us. Call it first in main(), before any thread exists.
void ShareFewHeaps() noexcept;

inline constexpr int kLargeBlock = 256 * 1024;
inline constexpr int kHeaps = 8;

} // namespace brivanta
