// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraControls.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace brivanta {

/// The controls of a camera that answers on a Unix control socket (pensim's simulated
/// camera, named by the "Camera Control Socket" setting beside a "Camera Pipeline"), with
/// V4L2's control ids and flags, so that everything that turns a real camera's controls
/// turns this one the same way.
///
/// Protocol, one request a line and one reply a line ("list" replies one line a control and
/// then "end"): "list" -> "control ID NAME TYPE MIN MAX STEP DEFAULT VALUE FLAGS [MENU]";
/// "get ID" -> "ok VALUE"; "set ID VALUE" -> "ok TAKEN"; failures "error ERRNO-NAME".
/// No reply within the time limit counts as a camera that went away.
class CameraControlsSocket final : public CameraControls {
public:
    /// Connects to the socket at `path`; empty when nothing listens there (the reason is
    /// logged).
    static std::unique_ptr<CameraControls>
    Connect(const std::string& path,
            std::chrono::milliseconds limit = std::chrono::milliseconds(500));
    ~CameraControlsSocket() override;
    CameraControlsSocket(const CameraControlsSocket&) = delete;
    CameraControlsSocket& operator=(const CameraControlsSocket&) = delete;

    std::vector<CameraControlInfo> List() override;
    std::optional<CameraControlInfo> Query(CameraControlId id) override;
    CameraControlValue Get(CameraControlId id) override;
    CameraControlValue Set(CameraControlId id, std::int32_t value) override;

private:
    CameraControlsSocket(int fd, std::chrono::milliseconds limit) : fd_(fd), limit_(limit) {}
    /// Sends one request and reads reply lines until `last` says the reply is whole; empty
    /// when the camera does not answer in time.
    std::optional<std::string> Ask(const std::string& request, bool untilEnd);
    CameraControlValue ValueOf(const std::optional<std::string>& reply) const;

    int fd_ = -1;
    std::chrono::milliseconds limit_;
    std::string pending_;
};

} // namespace brivanta
