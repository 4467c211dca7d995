// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portal/ScreenSurfacePortalScreenshot.h"

#include "platform/Log.h"

#include <QImage>

namespace brivanta {

// Takes whole-screen pictures from the portal when it can and from the inner surface otherwise.
// Screenshot asks the portal under portalMutex_, accepts the picture only when its size equals the
// inner surface's bounds, and in every other case logs the cause and returns the inner surface's
// picture. A refusal sets refused_, which makes later calls pass the portal by. The inner surface
// must not be null, while a null portal just leaves the inner surface to make every picture.
ScreenSurfacePortalScreenshot::ScreenSurfacePortalScreenshot(std::unique_ptr<ScreenSurface> inner,
                                                             std::unique_ptr<PortalScreenshot> portal,
                                                             std::chrono::milliseconds limit)
    : inner_(std::move(inner)), portal_(std::move(portal)), limit_(limit) {}

QImage ScreenSurfacePortalScreenshot::Screenshot() {
    // The flag guards no other data, it only spares later calls the request, so relaxed ordering
    // is enough.
    if (!refused_.load(std::memory_order_relaxed) && portal_) {
        std::lock_guard lock(portalMutex_);
        PortalScreenshotResult shot = portal_->Take(limit_);
        const ScreenArea bounds = inner_->Bounds();
        if (shot.Status == PortalScreenshotStatus::Taken && shot.Image.width() == bounds.Width() &&
            shot.Image.height() == bounds.Height())
            return shot.Image.convertToFormat(QImage::Format_RGB32);
        // Only a refusal is remembered; after a wrong size or another failure the next call asks
        // the portal again.
        if (shot.Status == PortalScreenshotStatus::Refused) {
            refused_.store(true, std::memory_order_relaxed);
            Log(logcat::Platform, "screenshot: " + shot.Error +
                                      "; pictures of the screen now show XWayland's windows only");
        } else if (shot.Status == PortalScreenshotStatus::Taken) {
            // The portal pictures the whole desktop; with several monitors that is not this one.
            Log(logcat::Platform, "screenshot: the portal's picture is " + std::to_string(shot.Image.width()) +
                                      " x " + std::to_string(shot.Image.height()) + ", not the screen's " +
                                      std::to_string(bounds.Width()) + " x " + std::to_string(bounds.Height()) +
                                      " pixels; XWayland's picture instead");
        } else {
            Log(logcat::Platform, "screenshot: " + shot.Error + "; XWayland's picture instead");
        }
    }
    // The portal's lock ended with the block above, so the inner surface works without it.
    return inner_->Screenshot();
}

} // namespace brivanta
