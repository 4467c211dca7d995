// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/WindowSystemX11.h"

#include "platform/Log.h"
#include "platform/x11/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace brivanta {

std::unique_ptr<WindowSystemX11> WindowSystemX11::Open() {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<WindowSystemX11>(new WindowSystemX11(std::move(display)));
}

// The result may hold ids of windows that are already gone, since Sync's answer is ignored at the
// end; callers therefore trap errors window by window. A frame is listed as well as the client
// inside it.
std::vector<unsigned long> WindowSystemX11::TopLevelWindows() {
    Display* d = display_.get();
    std::vector<unsigned long> result;
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    x11::ErrorTrap trap(d);
    // Top level = the children of the root, plus the client windows that a window manager
    // has reparented into its frames (they carry WM_STATE, a level or two below the frame).
    for (const unsigned long top : x11::Children(d, DefaultRootWindow(d))) {
        result.push_back(top);
        // A child that carries WM_STATE is a client itself, not a frame, so nothing is searched
        // for below it.
        if (x11::HasProperty(d, top, wmState))
            continue;
        const std::vector<unsigned long> clients = x11::FramedClients(d, top, wmState);
        result.insert(result.end(), clients.begin(), clients.end());
    }
    trap.Sync();
    return result;
}

namespace {

// The 32-bit values of a CARDINAL or WINDOW property; empty when it is missing.
std::vector<unsigned long> LongProperty(Display* d, Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, property, 0, 16, False, type, &actual, &format, &items, &after,
                           &data) == Success &&
        data && actual == type && format == 32) {
        // Xlib delivers format 32 items as an array of long, which is 8 bytes each on 64-bit
        // Linux, so the data must not be read as 32-bit integers.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + items);
    }
    if (data)
        XFree(data);
    return out;
}

// A STRING property as it stands; empty when it is missing or of another type.
std::optional<std::string> TextProperty(Display* d, Window w, Atom property) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    if (XGetWindowProperty(d, w, property, 0, 256, False, XA_STRING, &actual, &format, &items,
                           &after, &data) == Success &&
        data && actual == XA_STRING && format == 8)
        out.emplace(reinterpret_cast<const char*>(data), items);
    if (data)
        XFree(data);
    return out;
}

std::string ThisMachine() {
    char name[256] = {};
    // One byte is held back, so the zeroed array stays terminated even if the name is cut short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace

// Cheap exclusions come first, the process check last and only if the query has a pid. Like
// WindowTitle, it relies on the caller's error trap.
bool WindowSystemX11::IsInstanceWindow(unsigned long w, const InstanceQuery& query) {
    Display* d = display_.get();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.override_redirect)
        return false;
    const std::optional<std::string> windowClass = x11::WindowClassOf(d, w);
    if (!windowClass || *windowClass != query.WindowClass)
        return false;
    // The toolkit's client leader is a hidden 1 x 1 window that leads itself.
    const Atom leaderAtom = XInternAtom(d, "WM_CLIENT_LEADER", False);
    const std::vector<unsigned long> leader = LongProperty(d, w, leaderAtom, XA_WINDOW);
    if (!leader.empty() && leader.front() == w)
        return false;
    if (!query.Pid)
        return true;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const std::vector<unsigned long> pid = LongProperty(d, w, pidAtom, XA_CARDINAL);
    if (pid.empty() || static_cast<std::int64_t>(pid.front()) != *query.Pid)
        return false;
    // A process id means something only on the machine it belongs to.
    XTextProperty machine{};
    std::string machineName;
    if (XGetWMClientMachine(d, w, &machine) && machine.value) {
        machineName.assign(reinterpret_cast<const char*>(machine.value), machine.nitems);
        XFree(machine.value);
    }
    // A window that names no machine is taken as local. If this machine's own name cannot be read,
    // only such windows pass.
    return machineName.empty() || machineName == ThisMachine();
}

std::optional<WindowId> WindowSystemX11::FindInstanceWindow(const InstanceQuery& query) {
    // A search by an empty role would find any window without one, of any program.
    if (query.Role.empty() || query.WindowClass.empty())
        return std::nullopt;
    Display* d = display_.get();
    const Atom roleAtom = XInternAtom(d, "WM_WINDOW_ROLE", False);
    for (const unsigned long w : TopLevelWindows()) {
        x11::ErrorTrap trap(d);
        const std::optional<std::string> role = TextProperty(d, w, roleAtom);
        if (!trap.Sync() || role != query.Role)
            continue;
        const bool match = IsInstanceWindow(w, query);
        if (trap.Sync() && match)
            return static_cast<WindowId>(w);
    }
    return std::nullopt;
}

void WindowSystemX11::ShowAndRaise(WindowId window) {
    Display* d = display_.get();
    const auto w = static_cast<Window>(window);
    x11::ErrorTrap trap(d);
    XMapRaised(d, w);
    // Window managers ignore raise requests from other clients unless asked the EWMH way.
    // Source 2: a pager, i.e. an explicit user request.
    x11::SendToWindowManager(d, w, XInternAtom(d, "_NET_ACTIVE_WINDOW", False), {2, CurrentTime});
    if (!trap.Sync())
        Log(logcat::Platform, "window " + std::to_string(window) + " could not be shown");
}

bool WindowSystemX11::Send(unsigned long w, unsigned long type, std::int32_t wParam, std::int32_t lParam,
                           MessageSeal seal) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = wParam;
    ev.xclient.data.l[1] = lParam;
    ev.xclient.data.l[2] = static_cast<long>(seal & 0xFFFFFFFFu);
    ev.xclient.data.l[3] = static_cast<long>(seal >> 32);
    return XSendEvent(display_.get(), w, False, NoEventMask, &ev) != 0;
}

bool WindowSystemX11::PostMessage(WindowId window, std::string_view message, std::int32_t wParam,
                                  std::int32_t lParam, MessageSeal seal) {
    Display* d = display_.get();
    const Atom type = XInternAtom(d, std::string(message).c_str(), False);
    x11::ErrorTrap trap(d);
    const bool sent = Send(static_cast<Window>(window), type, wParam, lParam, seal);
    return trap.Sync() && sent;
}

// Returns how many windows the event was sent to without an error, not how many programs acted on
// it; a framed client and its frame count as two.
int WindowSystemX11::Broadcast(std::string_view message, std::int32_t wParam,
                               std::int32_t lParam) {
    Display* d = display_.get();
    const Atom type = XInternAtom(d, std::string(message).c_str(), False);
    int reached = 0;
    for (const unsigned long w : TopLevelWindows()) {
        x11::ErrorTrap trap(d);
        const bool sent = Send(w, type, wParam, lParam);
        if (trap.Sync() && sent)
            ++reached;
    }
    return reached;
}

} // namespace brivanta
