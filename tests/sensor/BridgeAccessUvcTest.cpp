// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/v4l2/BridgeAccessUvc.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brivanta {
namespace {

namespace fs = std::filesystem;

// A USB configuration with a video-control header, a camera terminal and the extension unit
// `unit` of `guid`.
std::vector<std::uint8_t> Descriptors(std::uint8_t unit, const std::array<std::uint8_t, 16>& guid) {
    // Every descriptor begins with its own length and type, so a parser can step through the block
    // by lengths alone: 9, 9, 13, 8 and then the extension unit. The unit comes last, so it is
    // found only if each earlier length is honoured.
    std::vector<std::uint8_t> d = {
        9, 0x02, 0x00, 0x01, 0x02, 0x01, 0x00, 0x80, 0xFA,       // configuration
        9, 0x04, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x00, 0x00,       // interface: video control
        13, 0x24, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x00, 0x6C, 0xDC, 0x02, 0x01, 0x01, // VC header
        8, 0x24, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00,             // input terminal (cut short)
    };
    // The length 26 is 4 leading bytes, 16 bytes of GUID and 6 trailing bytes; it must change with
    // them. 0x24 marks a class-specific interface descriptor and 0x06 an extension unit.
    std::vector<std::uint8_t> xu = {26, 0x24, 0x06, unit};
    xu.insert(xu.end(), guid.begin(), guid.end());
    xu.insert(xu.end(), {0x08, 0x01, 0x02, 0x01, 0xFF, 0x00});
    d.insert(d.end(), xu.begin(), xu.end());
    return d;
}

TEST(FindExtensionUnit, FindsTheUnitByItsGuid) {
    const auto d = Descriptors(4, BridgeAccessUvc::kExtensionGuid);
    EXPECT_EQ(FindExtensionUnit(d, BridgeAccessUvc::kExtensionGuid), std::uint8_t{4});

    auto other = BridgeAccessUvc::kExtensionGuid;
    // One flipped bit in the last byte proves that all of the GUID's tail counts, not just a
    // prefix.
    other[15] ^= 1;
    EXPECT_EQ(FindExtensionUnit(Descriptors(4, other), BridgeAccessUvc::kExtensionGuid),
              std::nullopt);
}

TEST(FindExtensionUnit, ACutOrBrokenBlockFindsNothing) {
    auto d = Descriptors(4, BridgeAccessUvc::kExtensionGuid);
    // The length byte still says 26 while only 23 bytes are left.
    d.resize(d.size() - 3); // the unit's descriptor runs past the end
    EXPECT_EQ(FindExtensionUnit(d, BridgeAccessUvc::kExtensionGuid), std::nullopt);
    // A zero length would never move the walk forward, so it has to end the search instead of
    // looping.
    std::vector<std::uint8_t> zeroLength = {0, 0x24, 0x06, 4};
    EXPECT_EQ(FindExtensionUnit(zeroLength, BridgeAccessUvc::kExtensionGuid), std::nullopt);
}

TEST(OpenCameraBridge, FindsTheUnitThroughTheNodesSysfsTree) {
    test::TempDir sys;
    // The descriptors file lies in the USB device's folder, one level above the interface folder
    // 1-1:1.0 that the node's "device" link points to. Open has to follow the link and go up from
    // there.
    const fs::path usb = sys.Path() / "devices/pci0000:00/usb1/1-1";
    fs::create_directories(usb / "1-1:1.0/video4linux/video0");
    sys.Write("devices/pci0000:00/usb1/1-1/descriptors",
              [] {
                  const auto d = Descriptors(3, BridgeAccessUvc::kExtensionGuid);
                  return std::string(d.begin(), d.end());
              }());
    fs::create_directories(sys.Path() / "class/video4linux/video0");
    fs::create_directory_symlink(usb / "1-1:1.0", sys.Path() / "class/video4linux/video0/device");

    const auto uvc = BridgeAccessUvc::Open("/dev/video0", sys.Path().string());
    ASSERT_NE(uvc, nullptr);
    EXPECT_EQ(uvc->Unit(), 3);

    // Another camera node, no device, a pipeline source: a bridge that refuses everything.
    EXPECT_EQ(BridgeAccessUvc::Open("/dev/video7", sys.Path().string()), nullptr);
    // Without a device path the caller still gets an object, not null, so it can use the bridge
    // without a check; each operation reports failure.
    auto none = OpenCameraBridge(std::nullopt, sys.Path().string());
    EXPECT_FALSE(none->WriteBridgeRegister(0x10D9, 1));
    EXPECT_FALSE(none->ReadBridgeRegister(0x10D0).has_value());
}

TEST(BridgeAccessUvc, ANodeThatIsNoCameraRefusesEveryOperation) {
    test::TempDir dir;
    // A plain file exists and can be opened, but it answers no camera request. The constructor
    // accepts it, so the failure shows only in the operations.
    const std::string node = dir.Write("video0", "not a device");
    BridgeAccessUvc bridge(node, 3);
    EXPECT_FALSE(bridge.WriteBridgeRegister(0x10D9, 1));
    EXPECT_FALSE(bridge.ReadBridgeRegister(0x10D0).has_value());
    BridgeAccessUvc missing(dir.File("absent"), 3);
    EXPECT_FALSE(missing.WriteBridgeRegister(0x10D9, 1));
}

} // namespace
} // namespace brivanta
