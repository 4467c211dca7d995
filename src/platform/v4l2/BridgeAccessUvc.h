// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/BridgeAccess.h"
#include "platform/VideoDevices.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace brivanta {

/// The camera bridge's vendor control as the UVC driver offers it: an extension-unit control
/// (UVCIOC_CTRL_QUERY on the camera's V4L2 node), unit found by its GUID in the USB device's
/// descriptors, control selector 1, four data bytes.
///
/// - Write: SET_CUR with address (16 bits, little-endian), value, 0x00.
/// - Read: SET_CUR with address, 0x00, 0xFF, then GET_CUR; the value is byte 2.
///
/// The node is opened for each operation and closed again, so a camera that goes away
/// leaves nothing open.
class BridgeAccessUvc final : public BridgeAccess {
public:
    /// The GUID of the bridge's extension unit as the USB descriptors hold it (the first
    /// three fields little-endian): {28F03370-6311-4A2E-BA2C-6890EB334016}.
    static constexpr std::array<std::uint8_t, 16> kExtensionGuid = {
        0x70, 0x33, 0xF0, 0x28, 0x11, 0x63, 0x2E, 0x4A,
        0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16};
    static constexpr std::uint8_t kSelector = 1;

    /// The bridge of the camera at V4L2 node `node` ("/dev/video0"), when the USB device
    /// behind it (found under `sysfsRoot`) has the extension unit; empty otherwise.
    static std::unique_ptr<BridgeAccessUvc> Open(const std::string& node,
                                                 const std::string& sysfsRoot = "/sys");

    BridgeAccessUvc(std::string node, std::uint8_t unit) : node_(std::move(node)), unit_(unit) {}

    bool WriteBridgeRegister(std::uint16_t address, std::uint8_t value) override;
    std::optional<std::uint8_t> ReadBridgeRegister(std::uint16_t address) override;

    [[nodiscard]] std::uint8_t Unit() const noexcept { return unit_; }

private:
    bool Query(std::uint8_t request, std::array<std::uint8_t, 4>& data) const;

    std::string node_;
    std::uint8_t unit_;
};

/// The unit id of the video-control extension unit with `guid` in a USB configuration's raw
/// descriptors (the sysfs "descriptors" file); empty when there is none or the block is cut.
[[nodiscard]] std::optional<std::uint8_t>
FindExtensionUnit(std::span<const std::uint8_t> descriptors,
                  const std::array<std::uint8_t, 16>& guid);

/// The bridge of the chosen camera: its UVC control when the device has one, else a bridge
/// that refuses everything (no device, a "Camera Pipeline" source, another camera).
[[nodiscard]] std::unique_ptr<BridgeAccess>
OpenCameraBridge(const std::optional<VideoInputDevice>& device,
                 const std::string& sysfsRoot = "/sys");

} // namespace brivanta
