// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationContext.h"
#include "annotation/PenMenus.h"
#include "annotation/ToolbarIcons.h"
#include "annotation/ToolbarLayout.h"
#include "platform/CommandTarget.h"
#include "platform/Log.h"
#include "platform/ToolWindow.h"
#include "settings/SettingsStore.h"
#include "tracking/TrackingMode.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace brivanta {

class PenMenu;
struct PenSettings;

/// What the toolbar's buttons start and what it asks of the stroke store and the screen
/// commands. The program's composition hands them in; every member may be empty (nothing
/// happens, or the answer is false).
struct ToolbarHooks {
    /// The mode radios 1086, 1087, 1088.
    std::function<void()> StartMouseMode;
    std::function<void()> StartPenMode;
    std::function<void()> StartEraserMode;
    /// Changes to a mode as a colour or width choice does (to the pen).
    std::function<void(TrackingMode mode)> SelectMode;
    /// The screen commands: CleanScreen 1080, ScreenCapture 1081, RedrawScreen 1082,
    /// SoftKeyboard 1083 and the canvas check 1090. True when the command was handled.
    std::function<bool(int commandId)> ScreenCommand;
    /// `ClearPending`: the screen was cleaned, so there are no strokes to redraw.
    std::function<bool()> ClearPending;
    /// The stroke store's active list is the canvas list.
    std::function<bool()> CanvasListActive;
    /// RedrawScreen has strokes to paint (the stroke store's RedrawableListExists).
    std::function<bool()> RedrawableStrokesExist;
    /// `RedrawStrokes` of the canvas list (true) or the desktop list (false).
    std::function<void(bool canvasList)> RedrawStrokes;
    /// `ReshowToolbarAfterRedraw`: cleared while the toolbar hides and shows itself around a
    /// redraw, set again afterwards.
    std::function<void(bool on)> SetReshowAfterRedraw;
    /// Undo (1091) and Redo (1092) of the ink, and whether there is something to undo or
    /// redo (the buttons' states).
    std::function<void()> Undo;
    std::function<void()> Redo;
    std::function<bool()> CanUndo;
    std::function<bool()> CanRedo;
    /// The board commands (board_command ids) of the toolbar's board menu. True when handled.
    std::function<bool(int commandId)> BoardCommand;
    /// Someone asked to close the toolbar window (a window manager's close, Alt+F4, another
    /// program): the program's Exit, which asks first.
    std::function<void()> CloseRequested;
};

/// The floating annotation toolbar: a frameless, always-on-top column of icon buttons at the
/// left or right edge of the work area that never takes the focus and that panels do not
/// list. It chooses the mode, the pen colour, width and transparency, moves itself to the
/// other edge, and runs the screen commands through its hooks. Its pen state lives in the
/// application's ToolbarModel, which the tracking workers read.
class CDrawToolbarDlg final : public QDialog, public CommandTarget {
    Q_OBJECT
public:
    static constexpr int kTimerKeepOnTop = 809;
    /// The border around the client area, pixels.
    static constexpr int kFrame = 1;
    /// How long showing the toolbar again waits for the window manager to let go of it.
    static constexpr int kWithdrawWaitMs = 500;

    explicit CDrawToolbarDlg(AnnotationContext program);
    ~CDrawToolbarDlg() override;

    /// Takes the pen values from the settings, lays the buttons out with the icon set for the
    /// screen and builds the menus. False when it could not start.
    bool Create();

    /// Control ids 1078 to 1090, menu commands 32793, 32795, 32796, palette 106 to 126.
    bool OnCommand(int id) override;

    void SetHooks(ToolbarHooks hooks);

    /// Shows or hides the toolbar (docked when it appears).
    void ShowToolbar(bool show);
    /// Shows the given mode radio checked.
    void ShowCheckedRadio(std::int32_t radioId);
    /// Checks the radio of the selected mode.
    void ShowSelectedMode();
    /// Enables or disables the drawing buttons together (RedrawScreen only with strokes).
    void EnableDrawingButtons(bool on);
    /// Enables Undo and Redo as there is something to undo or redo.
    void UpdateUndoButtons();
    /// After a display change: the icon set for the new size, then docked again when shown.
    void Relayout();

    /// Starts the keep-on-top timer.
    void StartKeepOnTop();
    /// Stops the keep-on-top timer.
    void KillTimers();

    /// The pen values the user chose, as saved at exit; fallback holds the loaded values.
    PenSettings CurrentPenSettings(const PenSettings& fallback) const;

    /// The light was seen in a margin zone (1 left, 2 neither, 3 right) and went off.
    void OutsideGesture(int zone);

    /// The pen colour (0x00BBGGRR), width (1 to 100) and highlighter as a choice in the colour
    /// or width popup sets them, with the popup's switch to the pen: for a caller without the
    /// popup (the remote control). The menus show the new values.
    void ChoosePenColor(std::uint32_t color);
    void ChoosePenWidth(std::int32_t width);
    void ChooseHighlighter(bool on);

    /// The toolbar's button of a control id; null for none.
    QAbstractButton* Button(int id) const;
    /// The colour (true) or width popup.
    PenMenu* Popup(bool colors) const { return colors ? colorMenu_.get() : widthMenu_.get(); }
    /// The toolbar's side: 0 left, 1 right.
    std::int32_t Side() const { return side_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// The board menu, on the right button anywhere on the toolbar (the pen's held-still
    /// right click in mouse mode).
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void CreateButtons();
    void LayoutToolbar();
    void LoadIcons();
    /// Screen pixels to the toolkit's units (divided by the scale factor).
    int ToLogical(int pixels) const;
    /// Draws the popups and the dialogs `scale` times as large as they are made.
    void ScaleInterface(double scale);
    QRect Logical(const ScreenRect& r) const;
    void BuildMenus();
    void BuildBoardMenu();
    void UpdateMenuChecks();
    void Dock();
    void RefreshToolbarRect();
    /// Waits (at most kWithdrawWaitMs) until the window manager has let go of the hidden
    /// toolbar.
    void WaitUntilWithdrawn();
    void OnKeepOnTop();
    void Position(bool gesture, int zone);
    void FlipSide();
    void HideForRedraw();
    void RunPopup(bool colors);
    void ToggleTransparency();
    /// After a pen value was chosen without the popup: the menus' checks and the pen mode.
    void FinishPenChoice();
    void CustomColor();
    void CustomWidth();
    bool ClearPending() const;
    /// The ink again after the toolbar hid itself, as the mode and the lists want it: none in
    /// mouse mode or after a clean, else the active list (the desktop's over a fresh repaint).
    void RepaintInkOfTheMode();
    void Pause(int milliseconds);

    AnnotationContext program_;
    ToolbarHooks hooks_;
    std::unique_ptr<ToolWindow> tool_;
    std::map<int, QAbstractButton*> buttons_;
    std::array<QIcon, kToolbarIconCount> icons_;
    ToolbarIconSet iconSet_;
    ToolbarLayout layout_;
    QSize fullSize_; // the window with the canvas button inside, toolkit units
    QRect dockedWorkArea_; // the work area of the last docking, toolkit units
    qreal ratio_ = 1.0; // screen pixels per toolkit unit
    double interfaceScale_ = 1.0; // of the popups and the dialogs
    std::optional<QFont> baseFont_; // the application's font before it was scaled
    PenMenuState menuState_;
    // Without a parent: the menus go before the toolbar's children and their style does.
    std::unique_ptr<PenMenu> colorMenu_;
    std::unique_ptr<PenMenu> widthMenu_;
    std::unique_ptr<QMenu> boardMenu_;
    std::int32_t side_ = 1;
    bool busy_ = false; // a popup or a hide-and-redraw runs its nested waits
    QTimer keepOnTop_;
    // A window that keeps itself on top over the toolbar makes the timer raise it ten times a
    // second: one line, then how many more.
    LogRepeats raisedLog_{logcat::Annotation, std::chrono::seconds(30), 1,
                          [this](std::chrono::milliseconds delay) {
                              QTimer::singleShot(delay, this, [this] { raisedLog_.Flush(); });
                          }};
};

} // namespace brivanta
