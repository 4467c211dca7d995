// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VideoDevices.h"

#include "platform/v4l2/V4l2Ioctl.h"
#include "platform/v4l2/V4l2Queries.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace brivanta {
namespace fs = std::filesystem;
namespace {

// A missing or unreadable file gives an empty string, which the code below takes as "no value".
// Whitespace at the end is cut, so "046d" followed by a blank still gives "046d".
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
    // Splits a name into its text and its trailing number: "video10" gives ("video", 10) and
    // "video2" gives ("video", 2), so 2 sorts before 10. A name without trailing digits gets -1
    // and comes before the same text with 0.
    auto number = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
            --i;
        return std::make_pair(s.substr(0, i), i < s.size() ? std::stol(s.substr(i)) : -1L);
    };
    return number(a) < number(b);
}

} // namespace

std::optional<CaptureIdentity> QueryCaptureNode(const std::string& node) {
    return QueryCapture(OpenV4l2Node(node));
}

bool HasCaptureCapability(const std::string& node) {
    const std::optional<CaptureIdentity> id = QueryCaptureNode(node);
    return id && id->Capture;
}

std::vector<VideoInputDevice> ListVideoCaptureDevices(const std::string& sysfsRoot,
                                                      const std::string& devRoot,
                                                      const CaptureQuery& query) {
    // Calling an empty std::function throws, so the real query takes its place here.
    const CaptureQuery& ask = query ? query : CaptureQuery(QueryCaptureNode);
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "video4linux";
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed in, a missing class directory gives no entries instead of an
    // exception, and the result is an empty list. Directory order is unspecified, hence the sort
    // below.
    for (const auto& entry : fs::directory_iterator(classDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NodeLess);

    std::vector<VideoInputDevice> devices;
    for (const auto& name : names) {
        const std::string node = (fs::path(devRoot) / name).string();
        const std::optional<CaptureIdentity> identity = ask(node);
        if (!identity || !identity->Capture)
            continue;
        // device -> the USB interface; its parent directories hold the USB device's ids.
        std::error_code linkError;
        const fs::path dev = fs::canonical(classDir / name / "device", linkError);
        VideoInputDevice d;
        d.Node = node;
        // Climbs to the nearest directory that has both id files: from ".../1-1/1-1:1.0" it finds
        // them one step up, in "1-1". The root is its own parent, so the root test is what ends
        // the walk for a device without ids.
        for (fs::path p = dev; !linkError && !p.empty() && p != p.root_path(); p = p.parent_path()) {
            if (fs::exists(p / "idVendor") && fs::exists(p / "idProduct")) {
                d.VendorId = ReadFirstLine(p / "idVendor");
                d.ProductId = ReadFirstLine(p / "idProduct");
                break;
            }
        }
        // The path names the device and not the node, so two capture nodes of one interface get
        // the same DevicePath.
        d.DevicePath = d.VendorId.empty()
                           ? "v4l2#" + dev.string()
                           : "usb#vid_" + d.VendorId + "&pid_" + d.ProductId + "#" + dev.string();
        d.Name = identity->Card;
        if (d.Name.empty())
            d.Name = ReadFirstLine(classDir / name / "name");
        if (d.Name.empty())
            d.Name = name;
        d.BusInfo = identity->BusInfo;
        devices.push_back(std::move(d));
    }
    return devices;
}

std::vector<VideoInputDevice> EnumerateVideoInputDevices(const std::string& sysfsRoot,
                                                         const std::string& devRoot,
                                                         const CaptureProbe& probe) {
    if (!probe)
        return ListVideoCaptureDevices(sysfsRoot, devRoot);
    // A yes from the probe becomes an identity with empty Card and BusInfo, so Name falls back to
    // sysfs and then to the node's name. Capturing the probe by reference is enough because the
    // query is used only during this call.
    return ListVideoCaptureDevices(sysfsRoot, devRoot,
                                   [&probe](const std::string& node) -> std::optional<CaptureIdentity> {
                                       if (!probe(node))
                                           return std::nullopt;
                                       CaptureIdentity id;
                                       id.Capture = true;
                                       return id;
                                   });
}

} // namespace brivanta
