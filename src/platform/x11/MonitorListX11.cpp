// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/MonitorListX11.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace brivanta {

// Lists the monitors of the default screen as name, area and primary flag. The constructor settles
// once whether the server speaks RandR 1.5, and Monitors asks the server afresh at each call, so a
// change of layout shows in the next result. The result has at least one entry.
std::unique_ptr<MonitorListX11> MonitorListX11::Open() {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<MonitorListX11>(new MonitorListX11(std::move(display)));
}

MonitorListX11::MonitorListX11(x11::DisplayPtr display) : display_(std::move(display)) {
    int event = 0, error = 0, major = 0, minor = 0;
    // The version is asked only once the extension is known to be there. 1.4 fails the test, 1.5
    // and 2.0 pass.
    randr15_ = XRRQueryExtension(display_.get(), &event, &error) &&
               XRRQueryVersion(display_.get(), &major, &minor) &&
               (major > 1 || (major == 1 && minor >= 5));
}

std::vector<MonitorInfo> MonitorListX11::Monitors() {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    std::vector<MonitorInfo> result;
    if (randr15_) {
        int count = 0;
        // Active monitors only: those that show a picture now.
        XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            MonitorInfo info;
            if (char* name = m.name != None ? XGetAtomName(d, m.name) : nullptr) {
                info.Name = name;
                XFree(name);
            }
            // RandR gives position and size, the area wants edges: x 1920 with width 1280 ends at
            // 3200, the first column outside.
            info.Area = {m.x, m.y, m.x + m.width, m.y + m.height};
            info.Primary = m.primary != 0;
            result.push_back(std::move(info));
        }
        if (monitors)
            XRRFreeMonitors(monitors);
    }
    // Reached without RandR 1.5 and also when RandR reports no active monitor.
    if (result.empty()) {
        const x11::ScreenSize size = x11::CurrentScreenSize(d);
        result.push_back({"", {0, 0, size.width, size.height}, true});
    }
    return result;
}

} // namespace brivanta
