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

} // namespace brivanta
