#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brivanta {

/// One video capture device as the camera choice sees it.
struct VideoInputDevice {
    std::string Node;       ///< device node, "/dev/video0"
    std::string DevicePath; ///< "usb#vid_046d&pid_0825#<sysfs path>"; no vid/pid part for non-USB
};

/// Says whether a device node can capture video (V4L2 capture capability).
using CaptureProbe = std::function<bool(const std::string& node)>;

/// The V4L2 capture nodes in name order ("video2" before "video10"), each with a device path
/// built from the USB device's idVendor/idProduct under sysfsRoot. The roots and the probe
/// are parameters so that a test can give a fake tree.
std::vector<VideoInputDevice> EnumerateVideoInputDevices(const std::string& sysfsRoot = "/sys",
                                                         const std::string& devRoot = "/dev",
                                                         const CaptureProbe& probe = {});

/// The real probe: opens the node and asks VIDIOC_QUERYCAP for video capture.
bool HasCaptureCapability(const std::string& node);

} // namespace brivanta
