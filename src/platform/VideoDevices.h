// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivanta {

/// One video capture device as the camera choice sees it.
struct VideoInputDevice {
    std::string Node;       ///< device node, "/dev/video0"
    std::string DevicePath; ///< "usb#vid_046d&pid_0825#<sysfs path>"; no vid/pid part for non-USB
    std::string Name{};     ///< the camera's name ("HD Pro Webcam C920"); the node's name if none
    std::string BusInfo{};  ///< the driver's bus text ("usb-0000:00:14.0-1"); may be empty
    std::string VendorId{}; ///< USB idVendor as sysfs writes it ("046d"); empty for non-USB
    std::string ProductId{}; ///< USB idProduct ("0825"); empty for non-USB
};

/// What VIDIOC_QUERYCAP says about a node.
struct CaptureIdentity {
    std::string Driver;   ///< "uvcvideo"
    std::string Card;     ///< the camera's name, "HD Pro Webcam C920"
    std::string BusInfo;  ///< "usb-0000:00:14.0-1"
    bool Capture = false; ///< the node captures video (a camera's metadata node does not)
};

/// Asks a node who it is; empty when it cannot be opened or does not answer.
using CaptureQuery = std::function<std::optional<CaptureIdentity>(const std::string& node)>;

/// The video capture devices of the machine, for a camera list: the V4L2 nodes under
/// sysfsRoot/class/video4linux in name order ("video2" before "video10") whose query says
/// they capture, each with its name and bus (from the query; the name from sysfs when the
/// query gives none), the USB ids of the device it belongs to and the device path that
/// MatchesCamera reads. The roots and the query are parameters so that a test can give a fake
/// tree; the default query opens the node and asks VIDIOC_QUERYCAP.
[[nodiscard]] std::vector<VideoInputDevice>
ListVideoCaptureDevices(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev",
                        const CaptureQuery& query = {});

/// The real query: opens the node (without blocking) and asks VIDIOC_QUERYCAP.
[[nodiscard]] std::optional<CaptureIdentity> QueryCaptureNode(const std::string& node);

/// Says whether a device node can capture video (V4L2 capture capability).
using CaptureProbe = std::function<bool(const std::string& node)>;

/// ListVideoCaptureDevices with a yes-or-no probe instead of the query (names from sysfs).
std::vector<VideoInputDevice> EnumerateVideoInputDevices(const std::string& sysfsRoot = "/sys",
                                                         const std::string& devRoot = "/dev",
                                                         const CaptureProbe& probe = {});

/// The real probe: opens the node and asks VIDIOC_QUERYCAP for video capture.
bool HasCaptureCapability(const std::string& node);

} // namespace brivanta
