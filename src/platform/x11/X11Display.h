#pragma once

#include <memory>

// Xlib's headers define macros (Bool, Status, None, ...) that break Qt's: keep them out of
// every header, including this one.
struct _XDisplay;
using Display = struct _XDisplay;

namespace brivanta::x11 {

/// An Xlib connection of our own, independent of the one the toolkit uses.
struct DisplayCloser {
    void operator()(Display* d) const noexcept;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

/// Opens $DISPLAY; empty when there is no X server.
DisplayPtr OpenDisplay();

/// The default screen's size in pixels as the server has it now. (Xlib's DisplayWidth and
/// DisplayHeight keep the size of the moment the connection was opened: a resize of the
/// screen, by RandR, does not reach them.) One round trip.
struct ScreenSize {
    int width = 0;
    int height = 0;
};
ScreenSize CurrentScreenSize(Display* display);

/// Collects the X errors raised between construction and Sync(), instead of letting Xlib's
/// default handler end the process: windows of other programs may vanish while we talk to
/// them, and a BadWindow then is not our fault.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    /// Waits for the server to process every request so far; true when none failed.
    bool Sync();

private:
    Display* display_;
};

} // namespace brivanta::x11
