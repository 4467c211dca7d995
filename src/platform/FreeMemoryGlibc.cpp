#include "platform/FreeMemory.h"

#include <malloc.h>

namespace brivanta {

void ReturnFreeMemory() noexcept {
    // Beyond the top of the main heap (all that free() itself ever trims), malloc_trim hands
    // back every whole free page inside every arena.
    (void)malloc_trim(0);
}

} // namespace brivanta
