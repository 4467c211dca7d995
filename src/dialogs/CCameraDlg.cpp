// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CCameraDlg.h"

#include "capture/FrameRing.h"
#include "platform/Log.h"
#include "settings/TextCatalog.h"
#include "tracking/SpotLocator.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace brivanta {
namespace {

// Shows the live camera picture with its calibration points, the spot found and the green level,
// lists the cameras, and runs the room adjustment. One timer takes the newest picture from the tap
// and feeds the levels gathered since the last tick to the adjustment; a slower one refreshes the
// device list. A running adjustment lives in adjust_, which works through adjustCamera_ on the
// controls remembered in adjustControls_. EndAdjustment() is where its endings meet: it reports
// the outcome, keeps a successful result and releases these objects.
constexpr const char* kSection = "Camera Dialog";

/// The grid's border, clockwise from the top left (indexes into the 13 points).
constexpr std::array<int, 8> kOutline = {0, 1, 2, 5, 8, 7, 6, 3};

// The origin (0, 0) stands for a point that is not there; (0, 5) still counts as known.
bool Known(const PixelPoint& p) { return p.x > 0 || p.y > 0; }

// Gives for example "Name  (bus, USB 1234:abcd, node)". Empty bus and vendor parts are left out,
// while the node is appended in each case, so the brackets are never without an entry.
QString DeviceLabel(const VideoInputDevice& device) {
    QString label = QString::fromStdString(device.Name);
    QStringList details;
    if (!device.BusInfo.empty())
        details << QString::fromStdString(device.BusInfo);
    if (!device.VendorId.empty())
        details << QStringLiteral("USB %1:%2").arg(QString::fromStdString(device.VendorId),
                                                   QString::fromStdString(device.ProductId));
    details << QString::fromStdString(device.Node);
    return label + QStringLiteral("  (") + details.join(QStringLiteral(", ")) + QStringLiteral(")");
}

/// The target the pen is held on: a calibration target in the middle of the screen.
class PenTarget final : public QWidget {
public:
    PenTarget() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                       Qt::WindowDoesNotAcceptFocus) {
        setObjectName(QStringLiteral("RoomTarget"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(60, 60);
        // Half of the 60 pixel size is taken off, so the cross at (30, 30) falls on the middle of
        // the primary screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->geometry().center() - QPoint(30, 30));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setPen(QPen(QColor(255, 0, 0), 2));
        p.drawLine(30, 4, 30, 56);
        p.drawLine(4, 30, 56, 30);
        p.drawEllipse(QPoint(30, 30), 12, 12);
    }
};

} // namespace

// Works on its own copy of the stored wishes. Both exposure ids are emptied first because a camera
// may use either one: a stale wish under the other id would otherwise be applied beside the
// measured value. Wishes for other controls survive unless `values` replaces them.
CameraControlWishes RoomAdjustmentWishes(
    CameraControlWishes stored, const std::vector<std::pair<CameraControlId, std::int32_t>>& values) {
    stored[Index(CameraControlId::ExposureTime)].reset();
    stored[Index(CameraControlId::Exposure)].reset();
    for (const auto& [id, value] : values)
        stored[Index(id)] = value;
    return stored;
}

CameraView::CameraView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CameraView"));
    setMinimumSize(320, 240);
    // paintEvent() fills the whole widget itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Does the per-frame work here, so that paintEvent() draws only from stored state. The threshold,
// points and rate are taken over first; a picture with no size or too few bytes then leaves the
// image, level and spot of the last good one in place.
void CameraView::Show(const FrameTap::Picture& picture, std::uint8_t threshold,
                      std::vector<PixelPoint> points, double fps) {
    threshold_ = threshold;
    points_ = std::move(points);
    fps_ = fps;
    if (picture.W <= 0 || picture.H <= 0 ||
        picture.Pixels.size() < static_cast<std::size_t>(picture.W) * picture.H * 3u)
        return;
    const FrameView frame{picture.W, picture.H, picture.Pixels.data()};
    // The picture as the camera sees it: the ring's layout is bottom row first, BGR.
    if (image_.size() != QSize(picture.W, picture.H))
        image_ = QImage(picture.W, picture.H, QImage::Format_RGB888);
    // The peak is gathered in the copying loop, which touches each pixel anyway.
    int brightest = 0;
    for (std::int32_t y = 0; y < picture.H; ++y) {
        const std::uint8_t* in = picture.Pixels.data() + frame.Offset(0, y);
        std::uint8_t* out = image_.scanLine(y);
        for (std::int32_t x = 0; x < picture.W; ++x, in += 3, out += 3) {
            // The first and third bytes change places: BGR in, RGB888 out.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            brightest = std::max<int>(brightest, in[1]);
        }
    }
    brightest_ = brightest;
    // The spot as the pen mode finds it: the first bright grid pixel, then its box.
    spot_.reset();
    const CameraRect whole{0, 0, picture.W, picture.H};
    if (const auto hit = CoarseScan(frame, whole, threshold, CoarseScanVariant::Pen)) {
        // The box can come back empty, with a minimum above its maximum; the single pixel hit then
        // stands in for it. The two-corner QRect includes both corners, so columns 10 to 12 make a
        // width of 3.
        const SpotBox box = LocateSpot(frame, whole, *hit, threshold);
        if (box.minX <= box.maxX && box.minY <= box.maxY)
            spot_ = QRect(QPoint(box.minX, box.minY), QPoint(box.maxX, box.maxY));
        else
            spot_ = QRect(hit->x, hit->y, 1, 1);
    }
    update();
}

// Fits the frame into the widget with its proportions kept and centres it. A 640 x 480 frame in an
// 800 x 480 widget stays 640 wide and starts at x = 80.
QRectF CameraView::PictureRect() const {
    const QSizeF frame = FrameSize();
    QSizeF fitted = frame.scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0),
                  fitted);
}

// Maps a camera pixel to its place in the scaled picture. The half pixel aims at the pixel's
// centre: at double size with the left edge at 0, pixel 10 lands on 10.5 * 2 = 21. It goes through
// PictureRect() like the image itself, so the overlays stay on the picture when the window is
// resized.
QPointF CameraView::ToWidget(QPointF camera) const {
    const QRectF r = PictureRect();
    const QSizeF frame = FrameSize();
    return {r.left() + (camera.x() + 0.5) * r.width() / frame.width(),
            r.top() + (camera.y() + 0.5) * r.height() / frame.height()};
}

// Paints in layers, each over the one before: black ground, picture, calibration, spot, level bar
// and numbers. Before the first picture arrives, the image and spot are simply skipped.
void CameraView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRectF target = PictureRect();
    if (!image_.isNull())
        p.drawImage(target, image_);
    p.setRenderHint(QPainter::Antialiasing);
    // The calibrated screen: its outline through the grid's border points, and every point.
    if (points_.size() >= 9) {
        p.setPen(QPen(QColor(0, 160, 255), 2));
        QPolygonF outline;
        // One unknown border point would pull the outline towards the corner, so the polygon needs
        // all eight. The points that are known are still drawn one by one below.
        bool whole = true;
        for (int i : kOutline) {
            whole = whole && Known(points_[i]);
            outline << ToWidget(QPointF(points_[i].x, points_[i].y));
        }
        if (whole)
            p.drawPolygon(outline);
        p.setBrush(QColor(0, 160, 255));
        for (const PixelPoint& point : points_)
            if (Known(point))
                p.drawEllipse(ToWidget(QPointF(point.x, point.y)), 3.0, 3.0);
        // Without this reset the spot's rectangle would be filled with the points' blue and hide
        // the spot.
        p.setBrush(Qt::NoBrush);
    }
    // The spot: a box around it and a cross through its middle.
    if (spot_) {
        // The corners map to pixel centres, so a one-pixel spot gives two equal points; the 4
        // pixels added on each side still leave a visible 8 x 8 box.
        const QPointF a = ToWidget(spot_->topLeft());
        const QPointF b = ToWidget(spot_->bottomRight());
        QRectF box = QRectF(a, b).adjusted(-4, -4, 4, 4);
        p.setPen(QPen(QColor(255, 0, 255), 2));
        p.drawRect(box);
        const QPointF c = box.center();
        p.drawLine(QPointF(c.x() - 12, c.y()), QPointF(c.x() + 12, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - 12), QPointF(c.x(), c.y() + 12));
    }
    // The level against the threshold as a bar, and the numbers.
    const QRectF bar(target.left() + 8, target.bottom() - 20, std::max(40.0, target.width() - 16), 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(bar);
    // Equal to the threshold already counts as bright and turns the bar red.
    p.setBrush(brightest_ >= threshold_ ? QColor(255, 60, 60) : QColor(60, 200, 60));
    p.drawRect(QRectF(bar.topLeft(), QSizeF(bar.width() * brightest_ / 255.0, bar.height())));
    p.setPen(QPen(Qt::white, 2));
    // Uses the same 0 to 255 scale as the bar: a threshold of 150 puts the mark about 59 % along
    // it.
    const double tx = bar.left() + bar.width() * threshold_ / 255.0;
    p.drawLine(QPointF(tx, bar.top() - 3), QPointF(tx, bar.bottom() + 3));
    p.setPen(Qt::white);
    p.fillRect(QRectF(target.left() + 4, target.top() + 4, 260, 40), QColor(0, 0, 0, 160));
    p.drawText(QPointF(target.left() + 10, target.top() + 20), levelText_.arg(brightest_).arg(threshold_));
    p.drawText(QPointF(target.left() + 10, target.top() + 38), fpsText_.arg(fps_, 0, 'f', 1));
}

// Builds the widgets, connects them and fills the list once. The timers only get their intervals
// here; showEvent() starts them.
CCameraDlg::CCameraDlg(const TextCatalog& catalog, CameraDialogParts parts, QWidget* parent)
    : QDialog(parent), catalog_(catalog), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("CameraDialog"));
    setWindowTitle(Text("Caption", "Camera"));
    auto* column = new QVBoxLayout(this);
    auto* listTitle = new QLabel(Text("Devices", "Cameras:"), this);
    column->addWidget(listTitle);
    devices_ = new QListWidget(this);
    devices_->setObjectName(QStringLiteral("CameraList"));
    devices_->setMaximumHeight(90);
    column->addWidget(devices_);
    noDevice_ = new QLabel(Text("NoDevice", "No camera was found. Plug one in: it appears here."), this);
    noDevice_->setWordWrap(true);
    noDevice_->hide();
    column->addWidget(noDevice_);
    view_ = new CameraView(this);
    view_->setMinimumSize(480, 360);
    // Catalog texts must keep the %1 and %2 places, which the view fills in at each paint.
    view_->SetCaptions(Text("Level", "Brightest %1 of threshold %2"), Text("Fps", "%1 frames/s"));
    column->addWidget(view_, 1);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("AdjustMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->setMinimumHeight(48);
    column->addWidget(message_);
    auto* row = new QHBoxLayout;
    adjustButton_ = new QPushButton(Text("Adjust", "Adjust to the room"), this);
    adjustButton_->setObjectName(QStringLiteral("AdjustRoom"));
    row->addWidget(adjustButton_);
    row->addStretch(1);
    auto* close = new QPushButton(Text("Close", "Close"), this);
    close->setObjectName(QStringLiteral("IDCANCEL"));
    row->addWidget(close);
    column->addLayout(row);

    connect(adjustButton_, &QPushButton::clicked, this, [this] {
        // One button serves as start and stop. Cancel() comes before EndAdjustment() because it
        // gives the camera back and sets the outcome that EndAdjustment() reports.
        if (Adjusting()) {
            adjust_->Cancel();
            EndAdjustment();
        } else {
            StartAdjustment();
        }
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(devices_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // Rows and listed_ share one order, so the row number is the index of the device.
        const int index = devices_->row(item);
        if (index < 0 || index >= static_cast<int>(listed_.size()) || !parts_.ChooseCamera)
            return;
        Log(logcat::Capture, "camera chosen in the camera dialog: " + listed_[index].Name + " (" +
                                 listed_[index].Node + ")");
        parts_.ChooseCamera(listed_[index]);
    });
    // Passes a single click on as an activation, so that a click runs the handler above too.
    connect(devices_, &QListWidget::itemClicked, devices_, &QListWidget::itemActivated);
    // The picture and the adjustment follow the frames; the list the devices plugged in.
    frameTimer_.setInterval(33);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { Tick(); });
    deviceTimer_.setInterval(1000);
    connect(&deviceTimer_, &QTimer::timeout, this, [this] { RefreshDevices(); });
    RefreshDevices();
}

CCameraDlg::~CCameraDlg() {
    // Cancelling an unfinished adjustment restores the camera while its controls are still
    // referenced. EndAdjustment() then also removes the target window, which has no parent to
    // delete it.
    if (adjust_)
        adjust_->Cancel();
    EndAdjustment();
    if (parts_.Tap)
        parts_.Tap->SetActive(false);
}

// Falls back to the English text when the catalog gives an empty one. Line breaks are expanded
// only in catalog text; the English text is used as written.
QString CCameraDlg::Text(const char* key, const char* english) const {
    const std::string text = catalog_.CatalogText(kSection, key, 600);
    return QString::fromStdString(text.empty() ? std::string(english) : ExpandLineBreaks(text));
}

void CCameraDlg::RefreshDevices() {
    std::vector<VideoInputDevice> devices = parts_.ListDevices ? parts_.ListDevices() : std::vector<VideoInputDevice>{};
    const auto current = parts_.CurrentDevice ? parts_.CurrentDevice() : std::nullopt;
    const auto same = [](const VideoInputDevice& a, const VideoInputDevice& b) {
        return a.Node == b.Node && a.Name == b.Name && a.DevicePath == b.DevicePath;
    };
    // The sizes are compared first because std::equal reads as many entries from listed_ as
    // `devices` has.
    const bool unchanged = devices.size() == listed_.size() &&
                           std::equal(devices.begin(), devices.end(), listed_.begin(), same) &&
                           devices_->count() == static_cast<int>(devices.size());
    // The list is rebuilt only on a real change: clearing it every second would lose the user's
    // selection and scroll position.
    if (!unchanged) {
        listed_ = std::move(devices);
        devices_->clear();
        for (const VideoInputDevice& device : listed_)
            devices_->addItem(DeviceLabel(device));
    }
    for (int i = 0; i < devices_->count(); ++i) {
        QListWidgetItem* item = devices_->item(i);
        QFont font = item->font();
        // Set on each refresh, even with an unchanged list, because the camera in use can change
        // while the same devices stay plugged in.
        font.setBold(current && current->Node == listed_[i].Node);
        item->setFont(font);
    }
    noDevice_->setVisible(listed_.empty());
}

void CCameraDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (parts_.Tap)
        parts_.Tap->SetActive(true);
    frameTimer_.start();
    deviceTimer_.start();
}

void CCameraDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    frameTimer_.stop();
    deviceTimer_.stop();
    // A running adjustment still needs the levels, so the tap is left on; EndAdjustment() turns it
    // off when it finds the dialog hidden.
    if (!Adjusting() && parts_.Tap)
        parts_.Tap->SetActive(false);
}

void CCameraDlg::done(int result) {
    // Leaving in the middle stops the adjustment: the camera goes back as it was found.
    if (adjust_) {
        adjust_->Cancel();
        // Must come before QDialog::done() hides the window, so that hideEvent() finds no
        // adjustment left and switches the tap off.
        EndAdjustment();
    }
    QDialog::done(result);
}

// The view may skip pictures, since only the newest is taken, but the adjustment gets the level of
// each frame the tap has kept. It is fed even on ticks that bring no new picture.
void CCameraDlg::Tick() {
    if (parts_.Tap && parts_.Tap->TakeNewest(picture_)) {
        const std::uint8_t threshold = parts_.Threshold ? parts_.Threshold() : 150;
        view_->Show(picture_, threshold,
                    parts_.CalibrationPoints ? parts_.CalibrationPoints() : std::vector<PixelPoint>{},
                    parts_.Tap->MeasuredFps());
    }
    FeedAdjustment();
}

void CCameraDlg::StartAdjustment() {
    if (Adjusting())
        return;
    outcome_.reset();
    CameraControls* controls = parts_.Controls ? parts_.Controls() : nullptr;
    // All three are needed: the controls to turn, the keeper handed on with them, and the tap for
    // the levels. Without one of them the attempt ends as NoControl before the camera is touched.
    if (controls == nullptr || parts_.Keeper == nullptr || parts_.Tap == nullptr) {
        outcome_ = RoomExposure::Outcome::NoControl;
        message_->setText(OutcomeText(*outcome_));
        return;
    }
    parts_.Tap->SetActive(true);
    (void)parts_.Tap->TakeLevels(); // only frames from now on count
    // Remembered so that FeedAdjustment() can tell when the capture has been rebuilt with other
    // controls.
    adjustControls_ = controls;
    adjustCamera_ = std::make_unique<CameraRoomExposure>(*controls, *parts_.Keeper);
    // Read once: a threshold changed during the adjustment does not affect the one running.
    const std::uint8_t threshold = parts_.Threshold ? parts_.Threshold() : 150;
    adjust_ = std::make_unique<RoomExposure>(*adjustCamera_, threshold);
    Log(logcat::Capture, "adjusting the camera to the room (threshold " + std::to_string(threshold) + ")");
    // A failed Start() has already set its outcome, so EndAdjustment() shows the matching message.
    if (!adjust_->Start()) {
        EndAdjustment();
        return;
    }
    adjustButton_->setText(Text("Stop", "Stop"));
    message_->setText(Text("PenOff", "Turn the pen off and keep it out of the picture..."));
    // The timer is stopped while the dialog is hidden, and without it no levels would be fed.
    if (!frameTimer_.isActive())
        frameTimer_.start();
}

void CCameraDlg::FeedAdjustment() {
    if (!adjust_)
        return;
    // A rebuild of the capture opened the camera anew: what was measured belongs to a camera
    // that is gone, and the build has set the stored values on the new one.
    if ((parts_.Controls ? parts_.Controls() : nullptr) != adjustControls_) {
        Log(logcat::Capture, "the camera was reopened during the room adjustment: it stops");
        // Dropped without Cancel(), which would call GiveBack() for the old camera. It goes before
        // adjustCamera_, to which it holds a reference. With adjust_ empty, EndAdjustment() keeps
        // the outcome set here and saves nothing.
        adjust_.reset();
        adjustCamera_.reset();
        adjustControls_ = nullptr;
        outcome_ = RoomExposure::Outcome::Cancelled;
        EndAdjustment();
        return;
    }
    // Several levels may be fed in one tick, so the phases before and after the whole batch are
    // compared. That way the pen message and the target appear once, on the change, and not on
    // each tick of the pen phase.
    const RoomExposure::Phase before = adjust_->CurrentPhase();
    for (const std::uint8_t level : parts_.Tap->TakeLevels()) {
        // Levels left in the batch after the end are discarded.
        if (adjust_->Feed(level) == RoomExposure::Phase::Finished)
            break;
    }
    const RoomExposure::Phase now = adjust_->CurrentPhase();
    if (now == RoomExposure::Phase::Pen && before != now) {
        Log(logcat::Capture, "room adjusted to level " + std::to_string(adjust_->RoomLevel()) +
                                 "; waiting for the pen");
        message_->setText(Text("PenOn", "Hold the pen's light on the target in the middle of the screen."));
        ShowTarget(true);
    }
    if (now == RoomExposure::Phase::Finished)
        EndAdjustment();
}

// Also runs when no adjustment exists, as from the destructor; it then only resets the button, the
// target and the tap, and repeats the last outcome if there is one.
void CCameraDlg::EndAdjustment() {
    ShowTarget(false);
    adjustButton_->setText(Text("Adjust", "Adjust to the room"));
    if (adjust_) {
        // The result is empty if the adjustment has not finished; that is reported as Cancelled.
        outcome_ = adjust_->Result().value_or(RoomExposure::Outcome::Cancelled);
        Log(logcat::Capture, "room adjustment ended: " + QString(OutcomeText(*outcome_)).toStdString() +
                                 " (room " + std::to_string(adjust_->RoomLevel()) + ", pen " +
                                 std::to_string(adjust_->PenLevel()) + ")");
        if (*outcome_ == RoomExposure::Outcome::Done && parts_.KeepAdjustment && adjustControls_) {
            // What the camera holds now is what every start and reconnect sets again.
            std::vector<std::pair<CameraControlId, std::int32_t>> values;
            // The automatic modes are saved with the values: a fixed exposure means little if
            // automatic exposure is on again at the next start.
            std::vector<CameraControlId> ids = {CameraControlId::AutoExposure, CameraControlId::AutoGain};
            if (const auto exposure = adjustCamera_->ControlOf(ExposureKnob::Exposure))
                ids.push_back(*exposure);
            if (const auto gain = adjustCamera_->ControlOf(ExposureKnob::Gain))
                ids.push_back(*gain);
            // Read back from the camera, so what is kept is what it really holds; a control that
            // cannot be read is left out.
            for (const CameraControlId id : ids)
                if (const auto v = adjustControls_->Get(id); v.Ok())
                    values.emplace_back(id, *v.Value);
            parts_.KeepAdjustment(values);
            // The pause leaves the message readable. With `this` as context, the call is dropped
            // if the dialog is destroyed first.
            if (closeWhenDone_)
                QTimer::singleShot(2000, this, [this] { accept(); });
        }
    }
    if (outcome_)
        message_->setText(OutcomeText(*outcome_));
    // Released in this order because adjust_ refers to adjustCamera_. The outcome was copied out
    // above and stays available.
    adjust_.reset();
    adjustCamera_.reset();
    adjustControls_ = nullptr;
    if (!isVisible() && parts_.Tap)
        parts_.Tap->SetActive(false);
}

// Repeated calls with the same value do nothing, so EndAdjustment() can hide the target without
// knowing whether it was shown.
void CCameraDlg::ShowTarget(bool show) {
    if (show && !target_) {
        target_ = new PenTarget();
        target_->show();
        target_->raise();
    } else if (!show && target_) {
        target_->hide();
        // The window has no parent and must be deleted here; deleteLater() waits for the event
        // loop, so events still being handled do not meet a destroyed widget.
        target_->deleteLater();
        target_ = nullptr;
    }
}

// The switch has no default, which lets the compiler warn when an outcome is added without a text.
// Cancelled leaves the switch and uses the last return.
QString CCameraDlg::OutcomeText(RoomExposure::Outcome outcome) const {
    switch (outcome) {
    case RoomExposure::Outcome::Done:
        return Text("Done", "Done: the camera is adjusted to the room. Brivanta keeps this setting "
                            "and uses it at every start.");
    case RoomExposure::Outcome::RoomTooBright:
        return Text("TooBright",
                    "The room is too bright for the camera, even at its shortest exposure. Dim "
                    "the room (blinds, lights), turn the projector's brightness down, or move the "
                    "camera so that it sees no window or lamp, then try again.");
    case RoomExposure::Outcome::PenTooWeak:
        return Text("PenWeak",
                    "The pen's light is too weak for the exposure this room needs. Put a new "
                    "battery in the pen, or dim the room, then try again.");
    case RoomExposure::Outcome::PenNotSeen:
        return Text("PenNotSeen",
                    "The pen's light was not seen. Switch the pen on and hold its tip on the "
                    "target in the middle of the screen, inside the camera's picture, then try "
                    "again.");
    case RoomExposure::Outcome::NoControl:
        return Text("NoControl",
                    "Brivanta cannot set this camera's exposure. Choose another camera, or set "
                    "its exposure with the camera's own program.");
    case RoomExposure::Outcome::Cancelled:
        break;
    }
    return Text("Cancelled", "The adjustment was stopped; the camera is as it was.");
}

} // namespace brivanta
