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

} // namespace brivanta::testing
