// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace brivanta {

class BridgeAccess;

/// The bridge registers of a sensor write.
namespace bridge_register {
inline constexpr std::uint16_t Enable0 = 0x10D9;   ///< set to 1 before each transfer
inline constexpr std::uint16_t Enable1 = 0x10D8;   ///< set to 1 before each transfer
inline constexpr std::uint16_t Control = 0x10D0;   ///< start ((n + 1) * 16) | 0x80; status
inline constexpr std::uint16_t Device = 0x10D1;    ///< sensor device address
inline constexpr std::uint16_t Register = 0x10D2;  ///< sensor register number
inline constexpr std::uint16_t DataHigh = 0x10D3;  ///< first data byte
inline constexpr std::uint16_t DataLow = 0x10D4;   ///< second data byte
inline constexpr std::uint16_t Pad0 = 0x10D5;      ///< 0
inline constexpr std::uint16_t Pad1 = 0x10D6;      ///< 0
inline constexpr std::uint16_t Trigger = 0x10D7;   ///< 0x10
} // namespace bridge_register

/// Bits of the control register's status.
namespace bridge_status {
inline constexpr std::uint8_t Done = 0x04;  ///< the transfer is over
inline constexpr std::uint8_t Error = 0x08; ///< ... and failed
inline constexpr int kPolls = 10;           ///< reads of the status at most
} // namespace bridge_status

/// The image sensor's orientation register and its two values.
namespace sensor_orientation {
inline constexpr std::uint8_t Device = 0x21;
inline constexpr std::uint8_t Register = 0x1E;
inline constexpr std::uint8_t Desktop = 0x30; ///< "Flip" = 0
inline constexpr std::uint8_t Ceiling = 0x00; ///< "Flip" = 1
} // namespace sensor_orientation

/// Has the bridge write `count` data bytes (0 to 2; more count as 2) of `value` to register
/// `reg` of the sensor at `device`: two data bytes go high byte first, one byte goes as the
/// low byte of `value`. The single register writes are not checked; the status register is
/// then polled up to 10 times until its done bit is set (a failed read keeps the last
/// status). True when the transfer is done without error; false without a bridge.
[[nodiscard]] bool WriteSensorRegister(BridgeAccess& bridge, std::uint8_t device,
                                       std::uint8_t reg, std::uint16_t value, int count);

/// The sensor orientation value for the projection method `flip` (0 desktop, else ceiling).
[[nodiscard]] constexpr std::uint8_t OrientationValue(std::int32_t flip) noexcept {
    return flip != 0 ? sensor_orientation::Ceiling : sensor_orientation::Desktop;
}

/// Turns the camera's picture upright for the projection method `flip` (0 desktop, 1
/// ceiling): the toolbar's camera set-up, the reconnect, the projection-method dialog's OK
/// and the calibration's 180-degree error call this. The callers need not check the result:
/// without a bridge the picture keeps the camera's own orientation.
bool WriteSensorOrientation(BridgeAccess& bridge, std::int32_t flip);

} // namespace brivanta
