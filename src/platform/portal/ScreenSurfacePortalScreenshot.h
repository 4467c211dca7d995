// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"
#include "platform/portal/PortalScreenshot.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace brivanta {

/// A screen surface whose whole-screen pictures come from the desktop's Screenshot portal,
/// for the X11 surfaces on XWayland under a compositor that gives clients no screen copy
/// (mutter): XWayland's root window holds none of the native windows, the portal's picture
/// holds everything the user sees, the overlay's ink among it. Everything else (drawing, the
/// small reads that drawing makes, the repaints) goes to the surface within, which keeps
/// reading XWayland's screen: a portal request per pen stroke would cost far too much.
///
/// A picture the portal refuses, cannot make, or makes in another size than the surface's
/// (several monitors) is the inner surface's Screenshot instead; after a refusal the portal
/// is not asked again, and the log says so once.
class ScreenSurfacePortalScreenshot final : public ScreenSurface {
public:
    ScreenSurfacePortalScreenshot(std::unique_ptr<ScreenSurface> inner, std::unique_ptr<PortalScreenshot> portal,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5));

    ScreenArea Bounds() override { return inner_->Bounds(); }
    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override { return inner_->Draw(area, paint); }
    bool DrawOver(const ScreenArea& area, const ScreenPainter& paint) override {
        return inner_->DrawOver(area, paint);
    }
    bool DrawAnd(const ScreenArea& area, const ScreenPainter& paint) override {
        return inner_->DrawAnd(area, paint);
    }
    QImage CopyRegion(const ScreenArea& area) override { return inner_->CopyRegion(area); }
    /// The portal's picture of the whole desktop (see the class comment for when it is not).
    QImage Screenshot() override;
    void RepaintAll() override { inner_->RepaintAll(); }
    void Repaint(const ScreenArea& area) override { inner_->Repaint(area); }
    void ClearSeparateDrawing(const ScreenArea& area) override { inner_->ClearSeparateDrawing(area); }
    void ReadSeparateDrawing(const SeparateDrawingReader& read) override { inner_->ReadSeparateDrawing(read); }
    bool KeepsDrawingApart() override { return inner_->KeepsDrawingApart(); }

    [[nodiscard]] ScreenSurface& Inner() noexcept { return *inner_; }

private:
    std::unique_ptr<ScreenSurface> inner_;
    std::mutex portalMutex_; // one request at a time
    std::unique_ptr<PortalScreenshot> portal_;
    const std::chrono::milliseconds limit_;
    std::atomic<bool> refused_{false};
};

} // namespace brivanta
