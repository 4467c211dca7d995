// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/v4l2/BridgeAccessUvc.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace brivanta {
namespace {

namespace fs = std::filesystem;

// Reaches a camera's bridge registers through its UVC extension unit. Open goes from the V4L2 node
// to the USB device's directory in sysfs, reads the raw descriptors there and has
// FindExtensionUnit look up the unit id by GUID. The object then holds just the node's path and
// that id, and register reads and writes both go through Query. OpenCameraBridge falls back to
// NoBridgeAccess when any step of the lookup fails.
constexpr std::uint8_t kCsInterface = 0x24;       // class-specific interface descriptor
constexpr std::uint8_t kVcExtensionUnit = 0x06;   // VC_EXTENSION_UNIT subtype
constexpr std::size_t kExtensionUnitMinLength = 24; // header, unit id, GUID, controls, pins

// The USB device directory above the V4L2 node's interface: the first ancestor of
// class/video4linux/<name>/device that has a "descriptors" file.
std::optional<fs::path> UsbDeviceDir(const std::string& node, const std::string& sysfsRoot) {
    std::error_code ec;
    const fs::path link =
        fs::path(sysfsRoot) / "class" / "video4linux" / fs::path(node).filename() / "device";
    // Resolving the symbolic links first matters: parent_path works on the text of the path, so
    // only the real path leads up through the device tree. "/dev/video0" is looked up as
    // class/video4linux/video0/device.
    fs::path dir = fs::canonical(link, ec);
    if (ec)
        return std::nullopt;
    for (int depth = 0; depth < 8 && !dir.empty() && dir != dir.root_path(); ++depth) {
        if (fs::is_regular_file(dir / "descriptors", ec))
            return dir;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

// A file that cannot be opened gives an empty vector, in which FindExtensionUnit finds nothing.
std::vector<std::uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::optional<std::uint8_t> FindExtensionUnit(std::span<const std::uint8_t> descriptors,
                                              const std::array<std::uint8_t, 16>& guid) {
    std::size_t at = 0;
    while (at + 2 <= descriptors.size()) {
        // Each block begins with its own length and type. A length of 0 would keep the walk on the
        // same block for ever, and d[1] needs at least two bytes.
        const std::size_t length = descriptors[at];
        if (length < 2 || at + length > descriptors.size())
            return std::nullopt; // a cut or broken block: nothing after it can be trusted
        const auto d = descriptors.subspan(at, length);
        // The length is tested before d[2] and the GUID in bytes 4 to 19 are read, as shorter
        // blocks do not hold them. Byte 3 is the unit id.
        if (d[1] == kCsInterface && length >= kExtensionUnitMinLength &&
            d[2] == kVcExtensionUnit && std::equal(guid.begin(), guid.end(), d.begin() + 4))
            return d[3];
        at += length;
    }
    return std::nullopt;
}

std::unique_ptr<BridgeAccessUvc> BridgeAccessUvc::Open(const std::string& node,
                                                       const std::string& sysfsRoot) {
    const auto dir = UsbDeviceDir(node, sysfsRoot);
    if (!dir)
        return nullptr;
    const auto bytes = ReadAll(*dir / "descriptors");
    const auto unit = FindExtensionUnit(bytes, kExtensionGuid);
    if (!unit)
        return nullptr;
    return std::make_unique<BridgeAccessUvc>(node, *unit);
}

bool BridgeAccessUvc::Query(std::uint8_t request, std::array<std::uint8_t, 4>& data) const {
    const int fd = ::open(node_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    uvc_xu_control_query q{};
    q.unit = unit_;
    q.selector = kSelector;
    q.query = request;
    q.size = static_cast<__u16>(data.size());
    q.data = data.data();
    int rc;
    do {
        rc = ::ioctl(fd, UVCIOC_CTRL_QUERY, &q);
    } while (rc < 0 && errno == EINTR);
    // Kept before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc < 0) {
        Log(logcat::Platform, std::string("camera bridge control failed: ") + std::strerror(err));
        return false;
    }
    return true;
}

bool BridgeAccessUvc::WriteBridgeRegister(std::uint16_t address, std::uint8_t value) {
    // Address 0x1234 with value 0x56 is sent as 34 12 56 00.
    std::array<std::uint8_t, 4> data = {static_cast<std::uint8_t>(address & 0xFF),
                                        static_cast<std::uint8_t>(address >> 8), value, 0x00};
    return Query(UVC_SET_CUR, data);
}

std::optional<std::uint8_t> BridgeAccessUvc::ReadBridgeRegister(std::uint16_t address) {
    // The 0xFF in the last byte marks a read: address 0x1234 is sent as 34 12 00 FF. This must
    // succeed before GET_CUR, which carries no address of its own.
    std::array<std::uint8_t, 4> select = {static_cast<std::uint8_t>(address & 0xFF),
                                          static_cast<std::uint8_t>(address >> 8), 0x00, 0xFF};
    if (!Query(UVC_SET_CUR, select))
        return std::nullopt;
    std::array<std::uint8_t, 4> data{};
    if (!Query(UVC_GET_CUR, data))
        return std::nullopt;
    return data[2];
}

std::unique_ptr<BridgeAccess> OpenCameraBridge(const std::optional<VideoInputDevice>& device,
                                               const std::string& sysfsRoot) {
    if (device && !device->Node.empty()) {
        if (auto uvc = BridgeAccessUvc::Open(device->Node, sysfsRoot))
            return uvc;
    }
    // Callers get an object in every case and need no null check.
    return std::make_unique<NoBridgeAccess>();
}

} // namespace brivanta
