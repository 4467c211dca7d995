// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompositorHost.h"

#include "AppHarness.h"

#include <X11/Xlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

// Runs a compositing manager as a child process for a test, and offers a window that keeps it
// repainting. The kind selects the command line to spawn; waiting and stopping then poll the X
// server's selection rather than the process, because owning it is what marks a compositor as
// active. A host that spawned nothing keeps a pid of -1, so waiting fails at once and stopping
// does nothing.
std::vector<std::string> CommandOf(CompositorKind kind) {
    switch (kind) {
    case CompositorKind::PicomXrender:
        return {"picom", "--backend", "xrender", "--config", "/dev/null"};
    case CompositorKind::PicomFullFrames:
        return {"picom", "--backend", "xrender", "--config", "/dev/null", "--no-use-damage"};
    case CompositorKind::Xcompmgr:
        return {"xcompmgr", "-n"};
    }
    return {};
}

// Checks at least once, even with a zero limit, then every 50 ms; a false return can come about
// one sleep after the limit.
bool WaitState(bool running, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (CompositorRunning() == running)
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

} // namespace

std::string CompositorName(CompositorKind kind) {
    switch (kind) {
    case CompositorKind::PicomXrender:
        return "picom-xrender";
    case CompositorKind::PicomFullFrames:
        return "picom-full-frames";
    case CompositorKind::Xcompmgr:
        return "xcompmgr";
    }
    return "?";
}

std::string CompositorTestName(CompositorKind kind) {
    std::string name = CompositorName(kind);
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
}

// Opens its own connection on each call. Screen 0 gives the atom _NET_WM_CM_S0. An unreachable X
// server counts as no compositor, so a wait for the end succeeds then.
bool CompositorRunning() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
    XCloseDisplay(d);
    return owned;
}

CompositorHost::CompositorHost(CompositorKind kind) {
    logPath_ = (std::filesystem::temp_directory_path() /
                ("brivanta-compositor-" + std::to_string(::getpid()) + ".log"))
                   .string();
    // The name varies only with the process id, so a later host in the same process reuses it;
    // removing the file keeps old output out of Log().
    std::filesystem::remove(logPath_);
    if (CompositorRunning())
        return; // WaitRunning reports it: the test must own the compositor it measures
    pid_ = SpawnProgram(CommandOf(kind), -1, "/dev/null", logPath_);
}

CompositorHost::~CompositorHost() { Stop(); }

bool CompositorHost::WaitRunning(std::chrono::milliseconds limit) {
    return pid_ > 0 && WaitState(true, limit);
}

void CompositorHost::Stop() {
    if (pid_ <= 0)
        return;
    EndProgram(pid_);
    (void)WaitState(false, 5s);
    // The windows' pictures go back to the screen as the server unredirects them.
    std::this_thread::sleep_for(300ms);
}

std::string CompositorHost::Log() const {
    std::ifstream in(logPath_);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

BusyWindow::BusyWindow(int x, int y, int width, int height, bool below) {
    // Position and size are captured by value because the thread outlives the constructor's
    // parameters.
    painter_ = std::thread([this, x, y, width, height, below] {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            return;
        const int screen = DefaultScreen(d);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        const Window w = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
        XMapWindow(d, w);
        if (below)
            XLowerWindow(d, w);
        GC gc = XCreateGC(d, w, 0, nullptr);
        for (unsigned long n = 0; !stop_.load(); ++n) {
            XSetForeground(d, gc, (n % 2) ? 0x806040 : 0x406080);
            XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
            // Xlib queues requests; without the flush the fill could sit in the buffer through the
            // sleep.
            XFlush(d);
            std::this_thread::sleep_for(33ms);
        }
        XFreeGC(d, gc);
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    });
}

BusyWindow::~BusyWindow() {
    // Must come before the join, which would otherwise wait forever for the paint loop.
    stop_.store(true);
    painter_.join();
}

} // namespace brivanta::testing
