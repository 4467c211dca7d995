#pragma once

namespace brivanta {

/// Gives the memory that the allocator holds free back to the system, in every thread's
/// pool. Large short-lived blocks (a camera pipeline's frames, a redraw's screen pictures)
/// stay resident after they are freed: the allocator keeps them for the next request of
/// their size, and a freed block that lies under a live one is never returned at all. Call
/// it after such a burst, off the frame path: it walks every pool (a millisecond or so).
void ReturnFreeMemory() noexcept;

} // namespace brivanta
