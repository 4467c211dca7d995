// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/SensorOrientation.h"

#include "platform/BridgeAccess.h"
#include "platform/Log.h"

#include <string>

namespace brivanta {

// Sends bytes to the image sensor through the camera bridge and uses that to set the picture's
// orientation. A transfer loads control, address and data registers first and writes the trigger
// last, then reads the control register back as status. The orientation call runs one such
// single-byte transfer, and only when a bridge is present; its outcome is logged on failure and
// returned.
bool WriteSensorRegister(BridgeAccess& bridge, std::uint8_t device, std::uint8_t reg,
                         std::uint16_t value, int count) {
    namespace r = bridge_register;
    // Bounds the control byte built from n: count 1 gives (1 + 1) * 16 | 0x80 = 0xA0, and count 5
    // becomes 2 and gives 0xB0.
    const int n = count < 0 ? 0 : (count > 2 ? 2 : count);
    // The bridge reports the outcome in the status register; the single writes' results say
    // nothing more, so only the status counts.
    (void)bridge.WriteBridgeRegister(r::Enable0, 1);
    (void)bridge.WriteBridgeRegister(r::Enable1, 1);
    (void)bridge.WriteBridgeRegister(r::Control, static_cast<std::uint8_t>(((n + 1) * 16) | 0x80));
    (void)bridge.WriteBridgeRegister(r::Device, device);
    (void)bridge.WriteBridgeRegister(r::Register, reg);
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    if (n == 2) {
        high = static_cast<std::uint8_t>(value >> 8);
        low = static_cast<std::uint8_t>(value & 0xFF);
    } else if (n == 1) {
        // A lone byte travels in the first data register, so value 0x0130 sends 0x30 and DataLow
        // stays 0.
        high = static_cast<std::uint8_t>(value & 0xFF);
    }
    (void)bridge.WriteBridgeRegister(r::DataHigh, high);
    (void)bridge.WriteBridgeRegister(r::DataLow, low);
    (void)bridge.WriteBridgeRegister(r::Pad0, 0);
    (void)bridge.WriteBridgeRegister(r::Pad1, 0);
    (void)bridge.WriteBridgeRegister(r::Trigger, 0x10);

    // Starting from 0 makes the write count as failed if no read succeeds.
    std::uint8_t status = 0;
    for (int i = 0; i < bridge_status::kPolls && !(status & bridge_status::Done); ++i) {
        if (const auto read = bridge.ReadBridgeRegister(r::Control))
            status = *read;
    }
    // Status 0x04 passes; 0x0C (done with error) and 0x00 (still not done after the last poll)
    // both fail.
    return (status & (bridge_status::Done | bridge_status::Error)) == bridge_status::Done;
}

bool WriteSensorOrientation(BridgeAccess& bridge, std::int32_t flip) {
    if (!bridge.Present()) {
        // A pipeline source or a camera without the vendor control: nothing to turn.
        LogDebug(logcat::Calibration, std::string("sensor orientation for Flip=") +
                                          (flip != 0 ? "1" : "0") + " not written: no camera bridge");
        return false;
    }
    const bool ok = WriteSensorRegister(bridge, sensor_orientation::Device,
                                        sensor_orientation::Register, OrientationValue(flip), 1);
    // A transfer that never reported done within the polls lands here too, not just one that set
    // the error bit.
    if (!ok)
        Log(logcat::Calibration, std::string("sensor orientation for Flip=") +
                                     (flip != 0 ? "1" : "0") + " not applied: the camera refused the write");
    return ok;
}

} // namespace brivanta
