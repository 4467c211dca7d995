// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

#include <chrono>
#include <memory>
#include <string>

namespace brivanta {

/// How one request to the desktop's Screenshot portal ended.
enum class PortalScreenshotStatus {
    Taken,    ///< the picture is in Image
    Refused,  ///< the user or the desktop's policy said no (response 1)
    NoPortal, ///< nobody on the session bus offers org.freedesktop.portal.Screenshot
    Failed,   ///< the portal failed, answered without a readable picture, or the bus broke
    TimedOut, ///< no answer within the limit (the request is closed)
};

struct PortalScreenshotResult {
    PortalScreenshotStatus Status = PortalScreenshotStatus::Failed;
    /// The whole desktop as 32-bit RGB, top row first; null unless Taken.
    QImage Image;
    /// What went wrong, in words for the log; empty when Taken.
    std::string Error;
};

/// Whole-desktop pictures through the Screenshot portal (org.freedesktop.portal.Screenshot
/// of org.freedesktop.portal.Desktop on the session bus), for compositors that offer no
/// screen copy of their own to clients (KWin, mutter).
///
/// Each Take asks for a non-interactive screenshot, waits for the request's Response signal
/// and reads the picture from the file URI it carries; the portal's file is removed once
/// read, so that repeated pictures do not pile up in the user's folders. A request that is
/// not answered within the limit is closed and reported, never waited on further.
///
/// One private bus connection of its own. Needs a QCoreApplication. Take may be called from
/// any thread (it runs a local event loop there); calls run one at a time.
class PortalScreenshot {
public:
    /// Checks that the portal is there (it may be started by the bus on that check) and
    /// offers Screenshot; null, with the reason in *whyNot, when not.
    [[nodiscard]] static std::unique_ptr<PortalScreenshot>
    Open(std::string* whyNot = nullptr, std::chrono::milliseconds limit = std::chrono::seconds(3));
    ~PortalScreenshot();
    PortalScreenshot(const PortalScreenshot&) = delete;
    PortalScreenshot& operator=(const PortalScreenshot&) = delete;

    /// The desktop as it is now. Never blocks longer than about `limit`.
    [[nodiscard]] PortalScreenshotResult Take(std::chrono::milliseconds limit = std::chrono::seconds(5));

    /// The interface version the portal states (0 when it states none).
    [[nodiscard]] unsigned Version() const noexcept { return version_; }

private:
    struct Connection;
    explicit PortalScreenshot(std::unique_ptr<Connection> connection, unsigned version);
    std::unique_ptr<Connection> connection_;
    unsigned version_ = 0;
};

/// A short name of `status` for the log ("taken", "refused", ...).
[[nodiscard]] const char* PortalScreenshotStatusName(PortalScreenshotStatus status);

} // namespace brivanta
