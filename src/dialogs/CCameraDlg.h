// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/PolygonRegion.h"
#include "capture/CameraControlKeeper.h"
#include "capture/CameraRoomExposure.h"
#include "capture/FrameTap.h"
#include "capture/RoomExposure.h"
#include "platform/CameraControls.h"
#include "platform/VideoDevices.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace brivanta {

class TextCatalog;

/// What the camera dialog works with; the program's parts, or a test's.
struct CameraDialogParts {
    /// The video capture devices now (polled once a second while the dialog is open).
    std::function<std::vector<VideoInputDevice>()> ListDevices;
    /// The camera the capture runs now; empty for none or a "Camera Pipeline" source.
    std::function<std::optional<VideoInputDevice>()> CurrentDevice;
    /// The user chose a camera: store its ids and rebuild the capture.
    std::function<void(const VideoInputDevice&)> ChooseCamera;
    /// The frames of the running camera.
    FrameTap* Tap = nullptr;
    /// The running camera's controls; null when it has none. Asked again before every use:
    /// a rebuild of the capture opens them anew.
    std::function<CameraControls*()> Controls;
    /// The keeper that gives the camera its own values back at exit.
    CameraControlKeeper* Keeper = nullptr;
    /// The green level at which the modes take a pixel for the pen ("Threshold").
    std::function<std::uint8_t()> Threshold;
    /// The 13 stored calibration points in camera pixels: the 3 x 3 grid (row by row from
    /// the top left), then the 4 cell centres; empty when there is no calibration.
    std::function<std::vector<PixelPoint>()> CalibrationPoints;
    /// An adjustment ended with Done: these are the values to keep ("Camera Auto Exposure",
    /// "Camera Exposure Time" or "Camera Exposure", "Camera Auto Gain", "Camera Gain").
    std::function<void(const std::vector<std::pair<CameraControlId, std::int32_t>>&)> KeepAdjustment;
};

/// The camera values to keep after an adjustment that ended with Done: `stored` (the "Camera
/// ..." settings as they are) with the adjustment's values in place. Of the exposure time and
/// the plain exposure only the one the adjustment set is kept: the other is left to the camera.
[[nodiscard]] CameraControlWishes RoomAdjustmentWishes(
    CameraControlWishes stored, const std::vector<std::pair<CameraControlId, std::int32_t>>& values);

/// The camera picture with what the tracking sees drawn over it: the spot the locator finds,
/// the calibrated screen outline, the brightest level against the threshold and the measured
/// frame rate.
class CameraView final : public QWidget {
    Q_OBJECT
public:
    explicit CameraView(QWidget* parent);
    /// A new frame (BGR, bottom row first) with what goes over it.
    void Show(const FrameTap::Picture& picture, std::uint8_t threshold,
              std::vector<PixelPoint> points, double fps);
    /// The spot found in the last frame, in camera pixels; empty when none.
    [[nodiscard]] std::optional<QRect> Spot() const { return spot_; }
    [[nodiscard]] int Brightest() const noexcept { return brightest_; }
    /// The camera frame's size (640 x 480 until a frame came).
    [[nodiscard]] QSize FrameSize() const { return image_.isNull() ? QSize(640, 480) : image_.size(); }
    /// Where a camera pixel lands in this widget.
    [[nodiscard]] QPointF ToWidget(QPointF camera) const;
    /// The text drawn for the level and the frame rate.
    void SetCaptions(QString level, QString fps) {
        levelText_ = std::move(level);
        fpsText_ = std::move(fps);
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QRectF PictureRect() const;

    QImage image_;
    std::optional<QRect> spot_;
    std::vector<PixelPoint> points_;
    int brightest_ = 0;
    int threshold_ = 0;
    double fps_ = 0.0;
    QString levelText_ = QStringLiteral("Brightest %1 of threshold %2");
    QString fpsText_ = QStringLiteral("%1 frames/s");
};

/// The camera dialog: the list of cameras by name to choose from, the camera view to aim
/// and focus with, and "Adjust to the room".
class CCameraDlg final : public QDialog {
    Q_OBJECT
public:
    CCameraDlg(const TextCatalog& catalog, CameraDialogParts parts, QWidget* parent = nullptr);
    ~CCameraDlg() override;

    /// Starts "Adjust to the room" (the button does the same).
    void StartAdjustment();
    /// True while an adjustment runs.
    [[nodiscard]] bool Adjusting() const noexcept { return adjust_ != nullptr; }
    /// How the last adjustment ended; empty before one ended.
    [[nodiscard]] std::optional<RoomExposure::Outcome> LastOutcome() const noexcept { return outcome_; }

    /// The words for an outcome, as the dialog shows them.
    [[nodiscard]] QString OutcomeText(RoomExposure::Outcome outcome) const;

    /// With true the dialog closes itself a moment after an adjustment ended with Done (when
    /// it was opened for the adjustment alone).
    void SetCloseWhenDone(bool close) noexcept { closeWhenDone_ = close; }

    /// Reads the device list again (the timer does it once a second).
    void RefreshDevices();

    [[nodiscard]] CameraView* View() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void done(int result) override;

private:
    [[nodiscard]] QString Text(const char* key, const char* english) const;
    void Tick();
    void FeedAdjustment();
    void EndAdjustment();
    void ShowTarget(bool show);

    const TextCatalog& catalog_;
    CameraDialogParts parts_;
    QListWidget* devices_ = nullptr;
    QLabel* noDevice_ = nullptr;
    CameraView* view_ = nullptr;
    QPushButton* adjustButton_ = nullptr;
    QLabel* message_ = nullptr;
    QTimer frameTimer_;
    QTimer deviceTimer_;
    FrameTap::Picture picture_;
    std::vector<VideoInputDevice> listed_;

    // The adjustment that runs, with the controls it was started on.
    CameraControls* adjustControls_ = nullptr;
    std::unique_ptr<CameraRoomExposure> adjustCamera_;
    std::unique_ptr<RoomExposure> adjust_;
    std::optional<RoomExposure::Outcome> outcome_;
    QPointer<QWidget> target_;
    bool closeWhenDone_ = false;
};

} // namespace brivanta
