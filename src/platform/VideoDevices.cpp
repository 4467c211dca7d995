/*
 * Finds capture nodes by listing the sysfs class directory, keeping the names that start with
 * "video", sorting them and probing each node under the device root. For each node that passes, it
 * resolves the sysfs device link and climbs to the directory with the USB ids, from which the
 * device path is built. A class directory that cannot be opened gives an empty list, and a node
 * that cannot be opened or queried by the real probe is left out.
 */
#include "platform/VideoDevices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace brivanta {
namespace fs = std::filesystem;
namespace {

std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// "video10" sorts after "video2": compare the trailing number.
bool NodeLess(const std::string& a, const std::string& b) {
    // Splits a name into the text before its trailing digits and their value, or -1 without
    // digits. "video10" gives ("video", 10) and "video2" gives ("video", 2); the text is compared
    // first, then the number.
    auto number = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
            --i;
        return std::make_pair(s.substr(0, i), i < s.size() ? std::stol(s.substr(i)) : -1L);
    };
    return number(a) < number(b);
}

} // namespace

bool HasCaptureCapability(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability cap{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok)
        return false;
    // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole physical device and
    // device_caps just this node, so a camera's metadata node is not taken for a capture node.
    const auto caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::vector<VideoInputDevice> EnumerateVideoInputDevices(const std::string& sysfsRoot,
                                                         const std::string& devRoot,
                                                         const CaptureProbe& probe) {
    const CaptureProbe& canCapture = probe ? probe : CaptureProbe(HasCaptureCapability);
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "video4linux";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(classDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NodeLess);

    std::vector<VideoInputDevice> devices;
    for (const auto& name : names) {
        const std::string node = (fs::path(devRoot) / name).string();
        if (!canCapture(node))
            continue;
        // device -> the USB interface; its parent directories hold the USB device's ids.
        fs::path dev = fs::canonical(classDir / name / "device", ec);
        std::string vid, pid;
        // Stops at the nearest directory that has both id files. If none has them, or the link did
        // not resolve, vid stays empty and the path takes the "v4l2#" form.
        for (fs::path p = dev; !ec && !p.empty() && p != p.root_path(); p = p.parent_path()) {
            if (fs::exists(p / "idVendor") && fs::exists(p / "idProduct")) {
                vid = ReadFirstLine(p / "idVendor");
                pid = ReadFirstLine(p / "idProduct");
                break;
            }
        }
        VideoInputDevice d{node, {}};
        d.DevicePath = vid.empty() ? "v4l2#" + dev.string()
                                   : "usb#vid_" + vid + "&pid_" + pid + "#" + dev.string();
        devices.push_back(std::move(d));
    }
    return devices;
}

} // namespace brivanta
