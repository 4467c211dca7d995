// SPDX-License-Identifier: GPL-3.0-or-later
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

/// Collects the X errors raised on one connection between construction and Sync(), instead of
/// letting Xlib's default handler end the process: windows of other programs may vanish while
/// we talk to them, and a BadWindow then is not our fault.
///
/// Traps on different connections keep their errors apart, whichever threads open, sync and
/// close them meanwhile. Traps on one connection nest: an error goes to the newest one open.
/// A connection's traps are used by one thread at a time, as the connection itself is. An
/// error on a connection without an open trap goes to the handler that was installed before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    /// Waits for the server to process every request so far; true when none of the requests
    /// made on the connection since the trap opened (or since the last Sync) failed.
    bool Sync();

    /// For the process-wide error handler: counts the error of request `serial` on `display`
    /// in the newest open trap of that connection that was open when the request was made.
    /// False when no trap owns it.
    static bool TakeError(Display* display, unsigned long serial);

private:
    Display* display_;
    unsigned long firstSerial_ = 0; // the first request made while the trap is open
    int errors_ = 0;                // guarded by the traps' lock
};

} // namespace brivanta::x11
