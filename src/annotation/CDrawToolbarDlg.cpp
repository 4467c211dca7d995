#include "annotation/CDrawToolbarDlg.h"

#include "platform/Log.h"
#include "shell/CCorvantileApp.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivanta {

CDrawToolbarDlg::CDrawToolbarDlg() : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    // A window without a title would carry the program's name, which a second start looks
    // for to find the main dialog.
    setWindowTitle(QStringLiteral("Draw Toolbar"));
    keepOnTop_.setObjectName(QStringLiteral("timer809"));
    connect(&keepOnTop_, &QTimer::timeout, this, &CDrawToolbarDlg::OnKeepOnTop);
}

CDrawToolbarDlg::~CDrawToolbarDlg() = default;

bool CDrawToolbarDlg::Create() {
    CCorvantileApp& app = theApp;
    ToolbarModel& model = app.ToolbarState;
    model.SetCurrentPenColor(static_cast<std::uint32_t>(app.Settings.PenColor.get()));
    model.SetCurrentPenWidth(app.Settings.PenWidth);
    model.SetPenTransparent(app.Settings.Transparency != 0);
    model.SetCanvasOpen(false);
    model.SetSelectedMode(TrackingMode::Mouse);
    model.CheckRadio(mode_radio::Mouse);
    LayOutModeButtons();
    return true;
}

void CDrawToolbarDlg::SetModeStarts(ToolbarModeStarts starts) { starts_ = std::move(starts); }

void CDrawToolbarDlg::ShowCheckedRadio(std::int32_t radioId) {
    if (QAbstractButton* b = modeButtons_.button(radioId))
        b->setChecked(true);
}

void CDrawToolbarDlg::Relayout() {
    if (isVisible())
        Dock();
}

void CDrawToolbarDlg::StartKeepOnTop() { keepOnTop_.start(100); }

void CDrawToolbarDlg::LayOutModeButtons() {
    // The mode radios; the pen colour, width and screen buttons come with the annotation.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    const struct {
        std::int32_t id;
        const char* text;
    } radios[] = {{mode_radio::Mouse, "Mouse"}, {mode_radio::Pen, "Pen"}, {mode_radio::Eraser, "Eraser"}};
    for (const auto& r : radios) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromLatin1(r.text));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(64);
        column->addWidget(button);
        modeButtons_.addButton(button, r.id);
    }
    modeButtons_.setExclusive(true);
    modeButtons_.button(mode_radio::Mouse)->setChecked(true);
    connect(&modeButtons_, &QButtonGroup::idClicked, this, [this](int id) {
        theApp.ToolbarState.CheckRadio(id);
        const auto& start = id == mode_radio::Mouse ? starts_.Mouse
                            : id == mode_radio::Pen ? starts_.Pen
                                                    : starts_.Eraser;
        if (start)
            start();
    });
    setFixedSize(sizeHint());
}

void CDrawToolbarDlg::Dock() {
    // At the chosen side of the work area, vertically centred.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    const int x = theApp.Settings.Side == 0 ? area.left() : area.right() + 1 - size.width();
    move(x, area.top() + (area.height() - size.height()) / 2);
}

void CDrawToolbarDlg::ShowToolbar(bool show) {
    theApp.ToolbarState.SetVisible(show);
    if (show && !isVisible())
        Dock();
    setVisible(show);
    if (show) {
        const QRect r = frameGeometry();
        theApp.ToolbarState.SetToolbarRect({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    }
}

bool CDrawToolbarDlg::OnCommand(int) { return false; }

void CDrawToolbarDlg::OutsideGesture(int zone) {
    Log(logcat::Annotation, "edge gesture in zone " + std::to_string(zone));
}

void CDrawToolbarDlg::OnKeepOnTop() {
    if (!theApp.ModalActive.load() && isVisible())
        raise();
}

void CDrawToolbarDlg::KillTimers() { keepOnTop_.stop(); }

PenSettings CDrawToolbarDlg::CurrentPenSettings(const PenSettings& fallback) const {
    const ToolbarModel& model = theApp.ToolbarState;
    PenSettings pen = fallback;
    pen.PenColor = static_cast<std::int32_t>(model.CurrentPenColor());
    pen.PenWidth = model.CurrentPenWidth();
    pen.Transparency = model.PenTransparent();
    return pen;
}

void CDrawToolbarDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    theApp.ExitWithoutAsking.store(true);
    theApp.ExitCommand();
}

} // namespace brivanta
