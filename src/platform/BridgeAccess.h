// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace brivanta {

/// The registers of the camera's bridge chip (the chip between the USB bus and the image
/// sensor), one byte each, addressed by a 16-bit number, reached through the camera driver's
/// vendor control. A camera, driver or source without that control makes every operation
/// return false at once.
///
/// The operations keep no state between calls; a caller that uses one from several threads
/// orders the calls itself.
class BridgeAccess {
public:
    virtual ~BridgeAccess() = default;

    /// Writes one bridge register; true when the driver accepted the write.
    [[nodiscard]] virtual bool WriteBridgeRegister(std::uint16_t address, std::uint8_t value) = 0;

    /// Reads one bridge register; empty when the driver refused either half of the read.
    [[nodiscard]] virtual std::optional<std::uint8_t> ReadBridgeRegister(std::uint16_t address) = 0;

    /// False when there is no bridge at all to talk to (as opposed to one that refuses).
    [[nodiscard]] virtual bool Present() const { return true; }
};

/// No bridge: no camera, a "Camera Pipeline" source, a driver without the vendor control.
class NoBridgeAccess final : public BridgeAccess {
public:
    bool WriteBridgeRegister(std::uint16_t, std::uint8_t) override { return false; }
    std::optional<std::uint8_t> ReadBridgeRegister(std::uint16_t) override { return std::nullopt; }
    bool Present() const override { return false; }
};

} // namespace brivanta
