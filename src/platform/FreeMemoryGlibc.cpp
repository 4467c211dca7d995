// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FreeMemory.h"

#include <malloc.h>

namespace brivanta {

void ReturnFreeMemory() noexcept {
    // Beyond the top of the main heap (all that free() itself trims there), malloc_trim
    // hands back every whole free page inside every heap; a thread heap's top it keeps.
    (void)malloc_trim(0);
}

void ReturnLargeBlocksWhenFreed() noexcept {
    // Once set, the threshold no longer rises to the largest mapped block freed, nor the trim
    // threshold to twice that.
    (void)mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

void MergeSmallBlocksWhenFreed() noexcept {
    // No fast bins. A thread heap's free top goes back only from free(), when a merge of
    // 64 kB or more reaches it (keeping M_TOP_PAD, 128 kB, for the next requests).
    (void)mallopt(M_MXFAST, 0);
}

void ShareFewHeaps() noexcept {
    // The main heap counts among them.
    (void)mallopt(M_ARENA_MAX, kHeaps);
}

} // namespace brivanta
