// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/CDrawToolbarDlg.h"

#include "annotation/CLineWidthDlg.h"
#include "annotation/PenMenu.h"
#include "annotation/ScreenCommands.h"
#include "annotation/ToolbarIds.h"
#include "platform/Log.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/IconFile.h"
#include "platform/qt/MonitorScreen.h"
#include "platform/qt/ToolWindowFlags.h"
#include "settings/ProfileFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QColorDialog>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <chrono>
#include <cmath>
#include <thread>

namespace brivanta {

namespace {

/// A toolbar button: its icon at the icon's own size, centred on a raised face (sunken while
/// pressed or checked). The icon is never scaled or tinted while the button is enabled.
class ToolbarButton final : public QAbstractButton {
public:
    // The object name carries the control id, so id 1086 becomes IDC_1086. NoFocus keeps a click
    // from moving the keyboard focus to the button.
    ToolbarButton(int id, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("IDC_%1").arg(id));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Fills the face, then draws four one-pixel edges, then the icon. The bottom and right edges
    // come last, so they own the top-right and bottom-left corner pixels.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect();
        const QPalette& pal = palette();
        const bool sunken = isDown() || isChecked();
        p.fillRect(r, sunken ? pal.color(QPalette::Midlight) : pal.color(QPalette::Button));
        const QColor light = pal.color(QPalette::Light);
        const QColor dark = pal.color(QPalette::Dark);
        const QColor topLeft = sunken ? dark : light;
        const QColor bottomRight = sunken ? light : dark;
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        // A button without a picture, such as the canvas button, ends here with just its face and
        // edges.
        if (icon().isNull())
            return;
        const QPixmap pixmap =
            icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // Centring needs the size in toolkit units, because the painter works in them: a 48 pixel
        // icon at ratio 1.5 counts as 32, so in a button 40 wide it starts at (40 - 32) / 2 = 4.
        const QSize size = pixmap.deviceIndependentSize().toSize();
        p.drawPixmap((r.width() - size.width()) / 2, (r.height() - size.height()) / 2, pixmap);
    }
};

// Right and bottom are exclusive in a ScreenRect, so the width is a plain difference: left 1880
// and right 1920 give 40.
QRect ToQRect(const ScreenRect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

constexpr std::size_t kMenuTextBuffer = 200;

} // namespace

CDrawToolbarDlg::CDrawToolbarDlg(AnnotationContext program)
    : QDialog(nullptr, ToolWindowFlags(program.Platform.UnmanagedToolWindows)),
      program_(std::move(program)) {
    // A window without a title would carry the program's name, which a second start looks
    // for to find the main dialog.
    setWindowTitle(QStringLiteral("Draw Toolbar"));
    setObjectName(QStringLiteral("CDrawToolbarDlg"));
    // The user keeps typing where they type: showing or clicking the toolbar never takes the
    // focus from that window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    keepOnTop_.setObjectName(QStringLiteral("timer809"));
    connect(&keepOnTop_, &QTimer::timeout, this, &CDrawToolbarDlg::OnKeepOnTop);
}

CDrawToolbarDlg::~CDrawToolbarDlg() = default;

bool CDrawToolbarDlg::Create() {
    const AnnotationContext& app = program_;
    ToolbarModel& model = app.ToolbarState;
    // The model keeps the width within 1..100 and the colour to 24 bits, whatever the file says.
    model.SetCurrentPenColor(static_cast<std::uint32_t>(app.Settings.PenColor.get()));
    model.SetCurrentPenWidth(app.Settings.PenWidth);
    model.SetPenTransparent(app.Settings.Transparency != 0);
    model.SetMenuOpen(false);
    model.SetCanvasOpen(false);
    side_ = app.Settings.Side;
    menuState_.Reset(model.CurrentPenColor(), model.CurrentPenWidth(), model.PenTransparent());

    tool_ = OpenToolWindow();
    CreateButtons();
    LayoutToolbar();
    model.SetSelectedMode(TrackingMode::Mouse);
    model.CheckRadio(mode_radio::Mouse);
    ShowCheckedRadio(mode_radio::Mouse);
    BuildMenus();
    BuildBoardMenu();
    if (QAbstractButton* redraw = Button(toolbar_id::RedrawScreen))
        redraw->setEnabled(false);
    UpdateUndoButtons();
    // Panels read the window's state when it is first mapped: say it before that.
    if (tool_)
        (void)tool_->KeepStates(static_cast<WindowId>(winId()));
    return true;
}

void CDrawToolbarDlg::SetHooks(ToolbarHooks hooks) {
    hooks_ = std::move(hooks);
    UpdateUndoButtons();
}

// The dialog owns the buttons as their parent; buttons_ holds plain pointers for lookup by id.
// Position is made apart from the kButtonIds loop and is neither checkable nor exclusive.
void CDrawToolbarDlg::CreateButtons() {
    buttons_[toolbar_id::Position] = new ToolbarButton(toolbar_id::Position, this);
    for (const int id : ToolbarLayout::kButtonIds) {
        auto* button = new ToolbarButton(id, this);
        const bool radio = id == toolbar_id::Mouse || id == toolbar_id::Pen ||
                           id == toolbar_id::Eraser;
        button->setCheckable(radio || id == toolbar_id::Canvas);
        // Qt keeps one checked button among the auto-exclusive children of a parent, so checking
        // Pen unchecks Mouse. Canvas stays outside that group and toggles by itself.
        button->setAutoExclusive(radio);
        buttons_[id] = button;
    }
    // Connected once the map is full, so Position is included. The id is copied into cid because a
    // structured binding cannot be captured by name in C++17.
    for (const auto& [id, button] : buttons_)
        connect(button, &QAbstractButton::clicked, this, [this, cid = id] { (void)OnCommand(cid); });
}

// Uses find rather than operator[], which would insert a null button for an unknown id.
QAbstractButton* CDrawToolbarDlg::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CDrawToolbarDlg::LayoutToolbar() {
    // The icons made for the size of the monitor the program works on.
    const MonitorOnScreen monitor = LocateMonitor(*program_.Platform.Monitor);
    const qreal ratio = monitor.Ratio;
    const QSize pixels(monitor.Area.Width(), monitor.Area.Height());
    const ProfileFile icoInfo(program_.ProgramDir + "IcoInfo.ini");
    iconSet_ = ReadToolbarIconSet(icoInfo, pixels.width(), pixels.height());
    if (iconSet_.ScreenType.empty())
        Log(logcat::Annotation, "no icon set in " + icoInfo.Path() + ": the toolbar has no pictures");
    ratio_ = ratio;
    LoadIcons();
    ScaleInterface(InterfaceScale(iconSet_.IconHeight, ratio_));

    // The layout is worked out in the screen's own pixels, as the icons are; the toolkit
    // places widgets in its scaled units, so every rectangle is divided by the scale factor
    // (1 without one) on its way to a widget.
    const DialogUnits du(font());
    layout_ = brivanta::LayoutToolbar(static_cast<int>(std::lround(du.BaseX() * ratio)),
                                      static_cast<int>(std::lround(du.BaseY() * ratio)),
                                      iconSet_.PositionSize, iconSet_.IconWidth,
                                      iconSet_.IconHeight);
    const auto place = [this](int id, const ScreenRect& r, ToolbarIcon icon) {
        QAbstractButton* button = Button(id);
        button->setGeometry(Logical(r).translated(kFrame, kFrame));
        const QIcon& picture = icons_[static_cast<std::size_t>(icon)];
        button->setIcon(picture);
        const QList<QSize> sizes = picture.availableSizes();
        // The size in toolkit units, so the pixmap is taken as it is, never rescaled.
        button->setIconSize(sizes.isEmpty() ? QSize() : (QSizeF(sizes.front()) / ratio_).toSize());
    };
    place(toolbar_id::Position, layout_.Position,
          side_ == 0 ? ToolbarIcon::RightSide : ToolbarIcon::LeftSide);
    constexpr std::array<ToolbarIcon, 11> pictures = {
        ToolbarIcon::Mouse,        ToolbarIcon::Pen,          ToolbarIcon::Eraser,
        ToolbarIcon::PenWidth,     ToolbarIcon::PenColor,     ToolbarIcon::CleanScreen,
        ToolbarIcon::ScreenCapture, ToolbarIcon::RedrawScreen, ToolbarIcon::Undo,
        ToolbarIcon::Redo,         ToolbarIcon::SoftKeyboard};
    for (std::size_t i = 0; i < pictures.size(); ++i)
        place(ToolbarLayout::kButtonIds[i], layout_.Buttons[i], pictures[i]);
    // Where the mode buttons and a few others sit in the window, for whoever presses them from
    // outside (tests, the soak script, which chooses colours).
    for (const int id : {1086, 1087, 1088, 1079, 1080, 1091, 1092}) {
        const QRect r = Button(id)->geometry();
        LogDebug(logcat::Annotation, "toolbar button " + std::to_string(id) + " at " +
                                         std::to_string(r.x()) + "," + std::to_string(r.y()) +
                                         " " + std::to_string(r.width()) + "x" +
                                         std::to_string(r.height()));
    }
    // The canvas button has no picture.
    Button(toolbar_id::Canvas)->setGeometry(Logical(layout_.Buttons.back()).translated(kFrame, kFrame));
    fullSize_ = QSize(ToLogical(layout_.ClientWidth) + 2 * kFrame,
                      ToLogical(layout_.ClientHeight) + 2 * kFrame);
    if (!isVisible())
        setFixedSize(fullSize_);
}

void CDrawToolbarDlg::ScaleInterface(double scale) {
    if (scale == interfaceScale_)
        return;
    // The dialogs (and the toolbar's own base units) follow the application's font; the
    // popups draw their items larger themselves.
    if (!baseFont_)
        baseFont_ = QApplication::font();
    QFont font = *baseFont_;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * scale)));
    QApplication::setFont(font);
    setFont(font);
    interfaceScale_ = scale;
    for (PenMenu* menu : {colorMenu_.get(), widthMenu_.get()})
        if (menu)
            menu->SetScale(scale);
    Log(logcat::Annotation, "popups and dialogs drawn " + std::to_string(scale) +
                                " times as large, as the toolbar's icons are");
}

int CDrawToolbarDlg::ToLogical(int pixels) const {
    return static_cast<int>(std::lround(pixels / ratio_));
}

// The edges are converted, not the width, so that neighbours sharing an edge still meet after
// rounding. At ratio 1.5, 10..20 becomes 7..13 and 20..30 becomes 13..20; a width of 10 rounded
// alone would be 7 and overlap the next button.
QRect CDrawToolbarDlg::Logical(const ScreenRect& r) const {
    const int left = ToLogical(r.left);
    const int top = ToLogical(r.top);
    return {left, top, ToLogical(r.right) - left, ToLogical(r.bottom) - top};
}

void CDrawToolbarDlg::LoadIcons() {
    for (std::size_t i = 0; i < kToolbarIconCount; ++i) {
        const auto icon = static_cast<ToolbarIcon>(i);
        const std::string path = iconSet_.IconPath(program_.ProgramDir, icon);
        icons_[i] = QIcon();
        if (path.empty())
            continue;
        // At the file's own size: a QIcon of the one pixmap, never resized.
        QPixmap pixmap = LoadIconPixmap(path);
        if (pixmap.isNull()) {
            Log(logcat::Annotation, "cannot load the toolbar icon " + path);
            continue;
        }
        // One icon pixel is one screen pixel, whatever the toolkit's scale factor.
        pixmap.setDevicePixelRatio(ratio_);
        icons_[i].addPixmap(pixmap);
    }
}

void CDrawToolbarDlg::BuildMenus() {
    const TextCatalog& catalog = program_.Catalog;
    const auto text = [&catalog](const char* key) {
        return QString::fromStdString(catalog.CatalogText("String Table", key, kMenuTextBuffer));
    };
    colorMenu_ = std::make_unique<PenMenu>(PenMenu::Kind::Colors,
                                           [this] { return menuState_.SelectedColorId(); });
    colorMenu_->AddTextItem(toolbar_id::Transparency, text("Pen_Transparency"));
    colorMenu_->addSeparator();
    for (int id = toolbar_id::FirstColor; id <= toolbar_id::LastColor; ++id)
        colorMenu_->AddOwnerItem(id, *PaletteColor(id));
    colorMenu_->addSeparator();
    colorMenu_->AddTextItem(toolbar_id::CustomColor, text("Pen_Custom_Color"));

    widthMenu_ = std::make_unique<PenMenu>(PenMenu::Kind::Widths,
                                           [this] { return menuState_.SelectedWidthId(); });
    for (int id = toolbar_id::FirstWidth; id <= toolbar_id::LastWidth; ++id)
        widthMenu_->AddOwnerItem(id, static_cast<std::uint32_t>(*PresetWidth(id)));
    widthMenu_->addSeparator();
    widthMenu_->AddTextItem(toolbar_id::CustomWidth, text("Pen_Custom_LineSize"));
    colorMenu_->SetScale(interfaceScale_);
    widthMenu_->SetScale(interfaceScale_);
    UpdateMenuChecks();
}

// Sets just the three text items; the colour and width items go by the callbacks given in
// BuildMenus. Without both menus it does nothing.
void CDrawToolbarDlg::UpdateMenuChecks() {
    if (!colorMenu_ || !widthMenu_)
        return;
    colorMenu_->Item(toolbar_id::Transparency)->setChecked(menuState_.TransparencyChecked());
    colorMenu_->Item(toolbar_id::CustomColor)->setChecked(menuState_.CustomColorChecked());
    widthMenu_->Item(toolbar_id::CustomWidth)->setChecked(menuState_.CustomWidthChecked());
}

void CDrawToolbarDlg::ShowCheckedRadio(std::int32_t radioId) {
    if (QAbstractButton* b = Button(radioId))
        b->setChecked(true);
}

void CDrawToolbarDlg::ShowSelectedMode() {
    // The radio only: the toolbar never takes the keyboard focus from the user's window.
    ShowCheckedRadio(RadioOfMode(program_.ToolbarState.SelectedMode()));
}

// Position, Mouse, Pen and SoftKeyboard are left as they are, so the user can still move the
// toolbar and change mode.
void CDrawToolbarDlg::EnableDrawingButtons(bool on) {
    for (const int id : {toolbar_id::Canvas, toolbar_id::ScreenCapture, toolbar_id::CleanScreen,
                         toolbar_id::PenColor, toolbar_id::PenWidth, toolbar_id::Eraser})
        Button(id)->setEnabled(on);
    // The hook is asked only when switching on; without the hook the button stays disabled.
    Button(toolbar_id::RedrawScreen)
        ->setEnabled(on && hooks_.RedrawableStrokesExist && hooks_.RedrawableStrokesExist());
}

void CDrawToolbarDlg::UpdateUndoButtons() {
    // Whatever the mode: the ink is on the screen in mouse mode too.
    if (QAbstractButton* undo = Button(toolbar_id::Undo))
        undo->setEnabled(hooks_.CanUndo && hooks_.CanUndo());
    if (QAbstractButton* redo = Button(toolbar_id::Redo))
        redo->setEnabled(hooks_.CanRedo && hooks_.CanRedo());
}

void CDrawToolbarDlg::Relayout() {
    LayoutToolbar();
    if (isVisible())
        Dock();
}

void CDrawToolbarDlg::Dock() {
    const MonitorOnScreen monitor = LocateMonitor(*program_.Platform.Monitor);
    if (!monitor.Screen)
        return;
    // The work area: the monitor less the panels (_NET_WORKAREA). The height always follows
    // from the layout (the canvas button cut off unless the canvas layer is on), so docking
    // twice never shortens the window twice.
    const QRect area = monitor.WorkArea;
    dockedWorkArea_ = area;
    const ScreenRect work{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    const std::optional<ScreenRect> r =
        DockRect(work, fullSize_.width(), fullSize_.height(), ToLogical(layout_.CanvasCut),
                 program_.Settings.PenCanvasLayer, side_);
    if (!r)
        return;
    const QRect target = ToQRect(*r);
    // Cut off, the canvas button would still paint its top edge over the window's frame.
    Button(toolbar_id::Canvas)->setVisible(program_.Settings.PenCanvasLayer);
    setFixedSize(target.size());
    move(target.topLeft());
    RefreshToolbarRect();
}

void CDrawToolbarDlg::RefreshToolbarRect() {
    // Device pixels of the monitor, as the tracking workers compare it with the mapped pen
    // position.
    const ScreenArea r = LocateMonitor(*program_.Platform.Monitor).ToMonitorPixels(frameGeometry());
    program_.ToolbarState.SetToolbarRect({r.left, r.top, r.right, r.bottom});
}

void CDrawToolbarDlg::ShowToolbar(bool show) {
    ToolbarModel& model = program_.ToolbarState;
    if (show && model.HiddenByMode()) {
        // "Operation Mode" 1 keeps the toolbar hidden until the setting changes.
        if (program_.Settings.OperationMode == 1) {
            model.SetVisible(false);
            return;
        }
        model.SetHiddenByMode(false);
    }
    model.SetVisible(show);
    if (!show) {
        hide();
        return;
    }
    if (!isVisible()) {
        // Hidden a moment ago (a redraw, a popup, a mode start), the window may still be on
        // its way out of the window manager, which takes its states away as it lets it go:
        // mapped before that, it would come back without them, listed in the taskbar and
        // under the windows raised over it, or not at all.
        WaitUntilWithdrawn();
        if (tool_)
            (void)tool_->KeepStates(static_cast<WindowId>(winId()));
        Dock();
        QDialog::show();
    }
    raise();
    RefreshToolbarRect();
}

void CDrawToolbarDlg::WaitUntilWithdrawn() {
    if (!tool_)
        return;
    const auto window = static_cast<WindowId>(winId());
    // The toolkit's unmap must reach the server before the manager can act on it.
    QGuiApplication::sync();
    QElapsedTimer waited;
    waited.start();
    // No event loop meanwhile: nothing else may show or hide the toolbar in between. The
    // manager takes a few milliseconds; one that never lets go does not hold us for long.
    while (!tool_->Withdrawn(window)) {
        if (waited.elapsed() >= kWithdrawWaitMs) {
            LogDebug(logcat::Annotation, "the window manager still holds the hidden toolbar after " +
                                             std::to_string(kWithdrawWaitMs) + " ms");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CDrawToolbarDlg::StartKeepOnTop() { keepOnTop_.start(100); }

void CDrawToolbarDlg::OnKeepOnTop() {
    if (!isVisible())
        return;
    // Strokes begin and end on the workers: the buttons follow within a tenth of a second.
    UpdateUndoButtons();
    // The panels changed (the canvas hid them, and shows them again as it ends): docked in
    // the work area as it is now, not where the last docking found it.
    if (!busy_ && LocateMonitor(*program_.Platform.Monitor).WorkArea != dockedWorkArea_)
        Dock();
    // A window manager may still drop the states (a manager restarted, another client's
    // request): asked again for the ones it lacks, also while a popup is open.
    if (tool_ && !tool_->KeepStates(static_cast<WindowId>(winId())))
        LogDebug(logcat::Annotation, "asking the window manager again to keep the toolbar above and off the taskbar");
    if (program_.ModalActive.load())
        return;
    // Raised only when something covers the toolbar, anywhere over it: restacking a window
    // that is on top already would make the window manager busy ten times a second.
    if (tool_ && !tool_->Covered(static_cast<WindowId>(winId())))
        return;
    const ScreenRect r = program_.ToolbarState.ToolbarRect();
    raisedLog_.WriteDebug("raising the toolbar over a window that covers it at " +
                          std::to_string(r.left + 2) + "," + std::to_string(r.top + 2));
    if (tool_)
        tool_->Raise(static_cast<WindowId>(winId()));
    else
        raise();
}

bool CDrawToolbarDlg::OnCommand(int id) {
    LogDebug(logcat::Annotation, "toolbar command " + std::to_string(id));
    ToolbarModel& model = program_.ToolbarState;
    if (const auto color = PaletteColor(id))
        model.SetCurrentPenColor(menuState_.ChoosePaletteColor(id));
    else if (PresetWidth(id))
        model.SetCurrentPenWidth(menuState_.ChoosePresetWidth(id));
    model.SetMenuOpen(false);
    if (PaletteColor(id) || PresetWidth(id)) {
        UpdateMenuChecks();
        return true;
    }
    switch (id) {
    case toolbar_id::PenWidth:
        RunPopup(false);
        return true;
    case toolbar_id::PenColor:
        RunPopup(true);
        return true;
    case toolbar_id::Position:
        Position(false, 0);
        return true;
    case toolbar_id::Mouse:
    case toolbar_id::Pen:
    case toolbar_id::Eraser: {
        model.CheckRadio(id);
        const auto& start = id == toolbar_id::Mouse ? hooks_.StartMouseMode
                            : id == toolbar_id::Pen ? hooks_.StartPenMode
                                                    : hooks_.StartEraserMode;
        if (start)
            start();
        return true;
    }
    case toolbar_id::Undo:
    case toolbar_id::Redo:
        if (const auto& step = id == toolbar_id::Undo ? hooks_.Undo : hooks_.Redo)
            step();
        UpdateUndoButtons();
        return true;
    case toolbar_id::Transparency:
        ToggleTransparency();
        return true;
    case toolbar_id::CustomColor:
        CustomColor();
        return true;
    case toolbar_id::CustomWidth:
        CustomWidth();
        return true;
    case toolbar_id::CleanScreen:
    case toolbar_id::ScreenCapture:
    case toolbar_id::RedrawScreen:
    case toolbar_id::SoftKeyboard:
    case toolbar_id::Canvas: {
        const bool handled = hooks_.ScreenCommand && hooks_.ScreenCommand(id);
        if (!handled)
            LogDebug(logcat::Annotation, "toolbar command " + std::to_string(id) + " has no handler yet");
        // The canvas button shows CanvasOpen, whatever the click did to its check.
        Button(toolbar_id::Canvas)->setChecked(model.CanvasOpen());
        return true;
    }
    default:
        if (id >= board_command::WhiteBoard && id <= board_command::ExportSvg)
            return hooks_.BoardCommand && hooks_.BoardCommand(id);
        return false;
    }
}

void CDrawToolbarDlg::BuildBoardMenu() {
    // The texts of the language file, or the built-in English ones; "&" marks the key that
    // chooses an item while the menu is open.
    struct Item {
        int Command;
        const char* Key;
        const char* Text;
    };
    static constexpr Item kItems[] = {
        {board_command::WhiteBoard, "Menu_WhiteBoard", "&White board"},
        {board_command::BlackBoard, "Menu_BlackBoard", "&Black board"},
        {0, nullptr, nullptr},
        {board_command::NewPage, "Menu_NewPage", "&New page"},
        {board_command::NextPage, "Menu_NextPage", "Ne&xt page\tPage Down"},
        {board_command::PreviousPage, "Menu_PreviousPage", "&Previous page\tPage Up"},
        {board_command::CloseBoard, "Menu_CloseBoard", "&Close board"},
        {0, nullptr, nullptr},
        {board_command::SaveBoard, "Menu_SaveBoard", "&Save board..."},
        {board_command::OpenBoard, "Menu_OpenBoard", "&Open board..."},
        {board_command::ExportPdf, "Menu_ExportPdf", "Export to P&DF..."},
        {board_command::ExportSvg, "Menu_ExportSvg", "Export page to S&VG..."},
    };
    boardMenu_ = std::make_unique<QMenu>();
    boardMenu_->setObjectName(QStringLiteral("BoardMenu"));
    for (const Item& item : kItems) {
        if (item.Command == 0) {
            boardMenu_->addSeparator();
            continue;
        }
        std::string text = program_.Catalog.CatalogText("String Table", item.Key, kMenuTextBuffer);
        QAction* action = boardMenu_->addAction(QString::fromStdString(text.empty() ? item.Text : text));
        action->setData(item.Command);
        connect(action, &QAction::triggered, this, [this, id = item.Command] {
            // After the menu has closed: a command may open a dialog of its own.
            QTimer::singleShot(0, this, [this, id] { (void)OnCommand(id); });
        });
    }
}

void CDrawToolbarDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (!boardMenu_ || busy_)
        return;
    const bool board = program_.ToolbarState.BoardShown();
    for (QAction* action : boardMenu_->actions()) {
        const int id = action->data().toInt();
        if (id == board_command::NewPage || id == board_command::NextPage || id == board_command::PreviousPage ||
            id == board_command::CloseBoard)
            action->setEnabled(board);
    }
    program_.ModalActive.store(true);
    Log(logcat::Annotation, "board menu");
    boardMenu_->exec(event->globalPos());
    program_.ModalActive.store(false);
    event->accept();
}

void CDrawToolbarDlg::RunPopup(bool colors) {
    if (busy_)
        return;
    busy_ = true;
    const AnnotationContext& app = program_;
    ToolbarModel& model = app.ToolbarState;
    app.ModalActive.store(true);
    model.SetMenuOpen(true);
    UpdateMenuChecks();
    PenMenu& menu = colors ? *colorMenu_ : *widthMenu_;
    const QAction* action = menu.exec(QCursor::pos());
    const int chosen = action ? action->data().toInt() : 0;
    if (chosen == toolbar_id::Transparency) {
        ToggleTransparency();
    } else if (chosen == toolbar_id::CustomColor) {
        CustomColor();
        menuState_.ChooseCustomColor(model.CurrentPenColor());
    } else if (chosen == toolbar_id::CustomWidth) {
        CustomWidth();
        menuState_.ChooseCustomWidth(model.CurrentPenWidth());
    } else if (PaletteColor(chosen)) {
        model.SetCurrentPenColor(menuState_.ChoosePaletteColor(chosen));
    } else if (PresetWidth(chosen)) {
        model.SetCurrentPenWidth(menuState_.ChoosePresetWidth(chosen));
    }
    UpdateMenuChecks();
    if (chosen != 0)
        LogDebug(logcat::Annotation, "pen menu command " + std::to_string(chosen) + ": colour " +
                                    std::to_string(model.CurrentPenColor()) + ", width " +
                                    std::to_string(model.CurrentPenWidth()));

    const TrackingMode before = model.SelectedMode();
    if (FollowUpOfPopup(chosen != 0, before, false).SelectPen && hooks_.SelectMode)
        hooks_.SelectMode(TrackingMode::Pen);
    Pause(200);
    if (FollowUpOfPopup(chosen != 0, before, ClearPending()).HideAndRedraw) {
        // Where the menu was, the windows below have repainted over the ink: bring it back.
        ShowToolbar(false);
        Pause(400);
        if (hooks_.SetReshowAfterRedraw)
            hooks_.SetReshowAfterRedraw(false);
        RepaintInkOfTheMode();
        if (hooks_.SetReshowAfterRedraw)
            hooks_.SetReshowAfterRedraw(true);
        ShowToolbar(true);
    }
    model.SetMenuOpen(false);
    app.ModalActive.store(false);
    busy_ = false;
}

void CDrawToolbarDlg::ChoosePenColor(std::uint32_t color) {
    ToolbarModel& model = program_.ToolbarState;
    model.SetCurrentPenColor(color);
    // The palette's item when the colour is one of it, else the custom colour's check.
    menuState_.ChooseCustomColor(model.CurrentPenColor());
    FinishPenChoice();
}

void CDrawToolbarDlg::ChoosePenWidth(std::int32_t width) {
    ToolbarModel& model = program_.ToolbarState;
    model.SetCurrentPenWidth(width);
    menuState_.ChooseCustomWidth(model.CurrentPenWidth());
    FinishPenChoice();
}

void CDrawToolbarDlg::ChooseHighlighter(bool on) {
    if (program_.ToolbarState.PenTransparent() != on)
        ToggleTransparency();
    FinishPenChoice();
}

void CDrawToolbarDlg::FinishPenChoice() {
    UpdateMenuChecks();
    // No popup covered the ink, so nothing is hidden and redrawn; the pen follows as it does
    // after a choice in the popup.
    if (FollowUpOfPopup(true, program_.ToolbarState.SelectedMode(), false).SelectPen && hooks_.SelectMode)
        hooks_.SelectMode(TrackingMode::Pen);
}

void CDrawToolbarDlg::ToggleTransparency() {
    ToolbarModel& model = program_.ToolbarState;
    model.SetPenTransparent(!model.PenTransparent());
    program_.Settings.Transparency = program_.Settings.Transparency == 0 ? 1 : 0;
    menuState_.SetTransparent(model.PenTransparent());
    UpdateMenuChecks();
    model.SetMenuOpen(false);
}

void CDrawToolbarDlg::CustomColor() {
    const AnnotationContext& app = program_;
    ToolbarModel& model = app.ToolbarState;
    model.SetMenuOpen(true);
    app.ModalActive.store(false);
    const MonitorOnScreen monitor = LocateMonitor(*program_.Platform.Monitor);
    if (monitor.Screen)
        QCursor::setPos(monitor.Screen, monitor.Geometry.center());
    const std::uint32_t c = model.CurrentPenColor();
    // The toolkit's dialog always shows its custom-colour part.
    QColorDialog dialog(QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                               static_cast<int>((c >> 16) & 0xFF)));
    dialog.setObjectName(QStringLiteral("CustomColorDialog"));
    if (dialog.exec() == QDialog::Accepted) {
        const QColor chosen = dialog.selectedColor();
        model.SetCurrentPenColor(static_cast<std::uint32_t>(chosen.red()) |
                                 static_cast<std::uint32_t>(chosen.green()) << 8 |
                                 static_cast<std::uint32_t>(chosen.blue()) << 16);
    }
    app.ModalActive.store(true);
    model.SetMenuOpen(false);
}

void CDrawToolbarDlg::CustomWidth() {
    const AnnotationContext& app = program_;
    ToolbarModel& model = app.ToolbarState;
    model.SetMenuOpen(true);
    app.ModalActive.store(false);
    CLineWidthDlg dialog(app.Catalog);
    dialog.SetWidth(model.CurrentPenWidth());
    if (dialog.exec() == QDialog::Accepted)
        model.SetCurrentPenWidth(dialog.Width());
    app.ModalActive.store(true);
    model.SetMenuOpen(false);
}

void CDrawToolbarDlg::OutsideGesture(int zone) {
    LogDebug(logcat::Annotation, "edge gesture in zone " + std::to_string(zone));
    if (program_.Settings.OperationMode != 0)
        return;
    Position(true, zone);
}

void CDrawToolbarDlg::Position(bool gesture, int zone) {
    if (busy_)
        return;
    const PositionAction action = DecidePosition(gesture, zone, isVisible(), side_,
                                                 program_.Settings.ProjectorPosition);
    switch (action) {
    case PositionAction::None:
        return;
    case PositionAction::Flip:
        FlipSide();
        return;
    case PositionAction::Hide:
        HideForRedraw();
        return;
    case PositionAction::Show:
    case PositionAction::ShowAndFlip:
        ShowToolbar(true);
        ShowSelectedMode();
        if (action == PositionAction::ShowAndFlip)
            FlipSide();
        return;
    }
}

void CDrawToolbarDlg::FlipSide() {
    // Swaps 0 and 1. The icon pictures the side a further press leads to, so on the left it shows
    // RightSide.
    side_ = 1 - side_;
    QAbstractButton* position = Button(toolbar_id::Position);
    const QIcon& picture =
        icons_[static_cast<std::size_t>(side_ == 0 ? ToolbarIcon::RightSide : ToolbarIcon::LeftSide)];
    position->setIcon(picture);
    Dock();
}

void CDrawToolbarDlg::HideForRedraw() {
    busy_ = true;
    const AnnotationContext& app = program_;
    const ScreenRect covered = app.ToolbarState.ToolbarRect();
    ShowToolbar(false);
    if (app.Platform.Screen)
        app.Platform.Screen->Repaint({covered.left, covered.top, covered.right, covered.bottom});
    Pause(400);
    if (hooks_.SetReshowAfterRedraw)
        hooks_.SetReshowAfterRedraw(false);
    RepaintInkOfTheMode();
    if (hooks_.SetReshowAfterRedraw)
        hooks_.SetReshowAfterRedraw(true);
    busy_ = false;
}

void CDrawToolbarDlg::RepaintInkOfTheMode() {
    // In mouse mode the user works with the windows, and after a clean there is nothing to
    // show: the stored ink stays off the screen. The desktop's ink is painted over a screen
    // that repainted itself first, never over what it showed before.
    const AnnotationContext& app = program_;
    if (ClearPending() || app.ToolbarState.SelectedMode() == TrackingMode::Mouse ||
        !hooks_.RedrawStrokes)
        return;
    if (hooks_.CanvasListActive && hooks_.CanvasListActive()) {
        hooks_.RedrawStrokes(true);
        return;
    }
    if (app.Platform.Screen)
        app.Platform.Screen->RepaintAll();
    Pause(100);
    hooks_.RedrawStrokes(false);
}

bool CDrawToolbarDlg::ClearPending() const { return hooks_.ClearPending && hooks_.ClearPending(); }

void CDrawToolbarDlg::Pause(int milliseconds) {
    // The window system goes on (the toolbar's hiding takes effect, the desktop repaints);
    // the user's clicks wait until the pause is over.
    QEventLoop loop;
    // The loop is the timer's context object, so the timer cannot fire into a loop that is already
    // gone. Other timers and events still run meanwhile, which is why callers set busy_ first.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CDrawToolbarDlg::KillTimers() { keepOnTop_.stop(); }

PenSettings CDrawToolbarDlg::CurrentPenSettings(const PenSettings& fallback) const {
    const ToolbarModel& model = program_.ToolbarState;
    PenSettings pen = fallback;
    pen.PenColor = static_cast<std::int32_t>(model.CurrentPenColor());
    pen.PenWidth = model.CurrentPenWidth();
    pen.Transparency = model.PenTransparent();
    return pen;
}

void CDrawToolbarDlg::closeEvent(QCloseEvent* event) {
    // The toolbar stays: a close that reaches it (from the window manager, or from any other
    // program) must neither end the program unasked nor take the ink with it. It asks, as the
    // tray's Exit does, once the close event is over.
    event->ignore();
    LogDebug(logcat::Annotation, "the toolbar window was asked to close");
    if (hooks_.CloseRequested)
        QTimer::singleShot(0, this, [this] {
            if (hooks_.CloseRequested)
                hooks_.CloseRequested();
        });
}

void CDrawToolbarDlg::paintEvent(QPaintEvent*) {
    // A static edge around the client area.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Dark));
    // A one-pixel pen draws one pixel beyond the given width and height, so both are reduced by 1
    // to keep the line inside. It fills the kFrame border the buttons were shifted by.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CDrawToolbarDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    RefreshToolbarRect();
    // Once the manager has it, the state is the manager's: what it lacks is asked for by the
    // keep-on-top check, and once here, when the manager has had a moment to map it.
    QTimer::singleShot(50, this, [this] {
        if (tool_ && isVisible())
            (void)tool_->KeepStates(static_cast<WindowId>(winId()));
    });
}

// Keeps the model's rectangle right when something other than Dock moves the window, such as the
// window manager.
void CDrawToolbarDlg::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    RefreshToolbarRect();
}

} // namespace brivanta
