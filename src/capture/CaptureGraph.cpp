#include "capture/CaptureGraph.h"

#include "capture/CameraChoice.h"
#include "platform/Log.h"
#include "platform/MessageBoxes.h"
#include "shell/SettingsStore.h"
#include "shell/TextCatalog.h"

#include <cstdio>

namespace brivanta {

CaptureGraph::CaptureGraph(const SettingsStore& settings, const TextCatalog& catalog,
                           MessageBoxes& boxes, DeviceLister lister)
    : settings_(settings), catalog_(catalog), boxes_(boxes), lister_(std::move(lister)) {
    if (!lister_)
        lister_ = [] { return EnumerateVideoInputDevices(); };
}

void CaptureGraph::Fail(bool showErrors, const std::string& text) {
    Log(logcat::Capture, "capture graph: " + text);
    if (showErrors)
        boxes_.Show(text, "Error!", MessageButtons::Ok);
}

std::int32_t CaptureGraph::BuildCaptureGraph(bool showErrors) {
    // A previous graph is released only when the next build starts.
    graphBuilt_ = true;
    device_.reset();

    if (!settings_.CameraEntries.empty()) {
        const std::vector<VideoInputDevice> devices = lister_();
        if (devices.empty()) {
            std::fputs("There are no VideoInputDevice devices available\n", stdout);
            std::fflush(stdout);
            return capture_status::NoDevices;
        }
        const CameraEntry& wanted = settings_.CameraEntries.front();
        // Every match replaces the one before: the last matching device wins.
        for (const auto& d : devices)
            if (MatchesCamera(d.DevicePath, wanted.Pid, wanted.Vid))
                device_ = d;
    }

    if (!device_) {
        if (showErrors)
            Fail(true, catalog_.CatalogText("String Table", "Msg_Camera_NoFind", 400));
        else
            Log(logcat::Capture, "capture graph: no matching camera");
        graphBuilt_ = false;
        return capture_status::Fail;
    }

    Log(logcat::Capture, "camera " + device_->DevicePath + " at " + device_->Node +
                             ": no capture pipeline in this build yet");
    return capture_status::Fail;
}

} // namespace brivanta
