// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationContext.h"
#include "annotation/HiddenDocks.h"
#include "annotation/ScreenCommands.h"
#include "platform/DesktopWindows.h"
#include "platform/ProgramLauncher.h"
#include "platform/x11/PageKeysX11.h"

#include <QDialog>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace brivanta {

/// What the screen commands need of the toolbar window, the mode operations and the stroke
/// store; the program's composition fills it in. An empty member does nothing (or answers
/// false) until its owner exists.
struct ScreenCommandHooks {
    /// The toolbar window: shown or hidden, the owner of the save dialog, and its X window,
    /// which the canvas program reports to.
    std::function<QWidget*()> Toolbar;
    std::function<void(bool show)> ShowToolbar;
    /// `SelectMode` of the mode operations (a TrackingMode value).
    std::function<void(std::int32_t id)> SelectMode;
    /// The stroke store and stroke rendering.
    std::function<bool()> ClearPending;
    std::function<void(bool on)> SetClearPending;
    std::function<void(bool on)> SetReshowAfterRedraw;
    std::function<void(StrokeListKind list)> RedrawStrokes;
    std::function<void()> FreeCanvasList;
    std::function<bool()> DesktopListExists;
    std::function<void(bool on)> EnableRedrawButton;
    /// The canvas button's check (1090), and setting it.
    std::function<bool()> CanvasButtonChecked;
    std::function<void(bool on)> SetCanvasButtonChecked;
    /// `CanvasActive` and `CanvasWindow` as the canvas last reported them (0: none), and
    /// forgetting them when the canvas ends.
    std::function<bool()> CanvasActive;
    std::function<WindowId()> CanvasWindow;
    std::function<void()> ForgetCanvas;
    /// `CanvasActive` changed (the canvas reported it, or it ended); for the stroke store.
    std::function<void(bool on)> CanvasActiveChanged;
    /// The stroke store, for the boards' pages; null while there is none.
    std::function<StrokeStore*()> Strokes;
    /// A board was shown, left or turned: the ink journal begins anew.
    std::function<void()> BoardChanged;
};

/// The screen commands on the desktop: the toolbar's buttons 1080 to 1083 and 1090, the
/// mode starts' canvas switch and the dock windows. Lives on the user-interface thread.
class CScreenCommands final : public QObject, private ScreenCommandPort {
    Q_OBJECT
public:
    /// The keyboard program when the setting "Soft Keyboard" is empty, and its window class.
    static constexpr const char* kKeyboardProgram = "onboard";
    static constexpr const char* kKeyboardClass = "Onboard";

    /// Shows the dock windows that a Brivanta that died left hidden.
    CScreenCommands(AnnotationContext program, ScreenCommandHooks hooks);
    /// Shows the hidden dock windows again.
    ~CScreenCommands() override;

    /// A toolbar button's command; false for ids that are not screen commands.
    bool OnCommand(int id);

    /// The canvas switch (the mode starts call it after setting CanvasOpen).
    void SwitchCanvas() { commands_.SwitchCanvas(); }
    /// Shows the dock windows again (`StartMouseMode`, the canvas's end).
    void ShowDocks() override;

    ScreenCommands& Commands() { return commands_; }

    /// A "Brivanta Screen Draw" report of the canvas program: 2 `CanvasActive`, 4
    /// `CanvasWindow`, 5 shows the toolbar unless "Operation Mode" is nonzero. Taken only
    /// with the seal that the running canvas was given; anything else is dropped.
    void OnScreenDrawMessage(std::int32_t code, std::int32_t value, MessageSeal seal);

    /// The environment entry that hands the canvas program its seal (hexadecimal).
    static constexpr const char* kCanvasSealVariable = "BRIVANTA_CANVAS_SEAL";
    /// The display server the program chose ("x11", "wayland"), for the canvas to read the
    /// screen and place its window as the program does.
    static constexpr const char* kCanvasDisplayServerVariable = "BRIVANTA_DISPLAY_SERVER";

    /// `CanvasActive` as the canvas last reported it; false without a canvas. Any thread
    /// (the stroke store's active list reads it on the drawing workers).
    [[nodiscard]] bool CanvasIsActive() const noexcept { return canvasActive_.load(std::memory_order_relaxed); }
    /// `CanvasWindow` as the canvas reported it; empty without a canvas. Any thread.
    [[nodiscard]] std::optional<WindowId> CanvasWindowId() const noexcept {
        const WindowId w = canvasWindow_.load(std::memory_order_relaxed);
        return w != 0 ? std::optional<WindowId>(w) : std::nullopt;
    }
    /// `NotifyCanvas`: sends the canvas window, if there is one, the command `code` with
    /// `value` as its lParam. From another thread than the user interface's the message is
    /// sent from there, soon after the call.
    void NotifyCanvas(std::int32_t code, std::int32_t value);


private:
    // ScreenCommandPort
    void ShowToolbar(bool show) override;
    void Wait(std::chrono::milliseconds time) override;
    void RepaintAll() override;
    bool TakeScreenshot() override;
    bool SaveScreenshot(const std::string& path, std::int32_t format, std::int32_t quality) override;
    void DropScreenshot() override;
    bool ClearPending() override;
    void SetClearPending(bool on) override;
    void SetReshowToolbarAfterRedraw(bool on) override;
    void RedrawStrokes(StrokeListKind list) override;
    void FreeCanvasList() override;
    bool DesktopListExists() override;
    void EnableRedrawButton(bool on) override;
    bool PenCanvasLayer() override;
    std::int32_t JpegQuality() override;
    std::string FilterText() override;
    std::tm LocalTime() override;
    void SelectMode(std::int32_t id) override;
    void SetHandOverBlocked(bool on) override;
    void SetModalActive(bool on) override;
    std::optional<SaveChoice> RunSaveDialog(const std::string& filter, const std::string& defaultName) override;
    void ShowSaveFailed(const std::string& path) override;
    void ShowSaved(const std::string& path) override;
    bool KeyboardWindowExists(bool restore) override;
    std::optional<ProgramId> StartKeyboard() override;
    bool ProgramRunning(ProgramId program) override;
    void EndKeyboard(ProgramId program) override;
    bool CanvasActive() override;
    void ForgetCanvas() override;
    void ClearSeparateDrawing() override;
    bool CanvasButtonChecked() override;
    void SetCanvasButtonChecked(bool on) override;
    MessageSeal NewCanvasSeal() override;
    std::optional<ProgramId> StartCanvasProgram(MessageSeal seal) override;
    bool CanvasWindowGone() override;
    void SendCanvas(std::int32_t code, std::int32_t value) override;
    void BroadcastCanvasQuit() override;
    bool CanvasWindowExists() override;
    void HideDocks() override;
    bool PenCanvasAuto() override;
    void SetNextCanvasBackground(screen_draw::Background background) override;
    std::vector<StrokeRecord> TakeCanvasStrokes() override;
    void PutCanvasStrokes(std::vector<StrokeRecord> strokes) override;
    std::vector<StrokeRecord> CopyStrokes(StrokeListKind list) override;
    void PutDesktopStrokes(std::vector<StrokeRecord> strokes) override;
    void BoardChanged() override;
    void TakePageKeys(bool on) override;

    /// Puts the save dialog on the monitor the program works on, with room under it for the
    /// on-screen keyboard, and the keyboard there once the dialog shows.
    void PlaceSaveDialog(QDialog& dialog);
    /// The monitor the program works on, in X pixels; the primary screen without one.
    [[nodiscard]] ScreenArea WorkMonitorArea() const;

    AnnotationContext program_;
    ScreenCommandHooks hooks_;
    std::unique_ptr<DesktopWindows> desktop_;
    std::unique_ptr<HiddenDocks> docks_;
    ProgramLauncherPosix launcher_;
    PageKeysX11 pageKeys_;
    QTimer reaper_; // the programs that ended are reaped, the canvas is looked after
    QImage screenshot_;
    // Stand in for the stroke store's flag and the toolbar's canvas state where the hooks
    // leave them out.
    std::atomic<bool> clearPending_{false};
    std::atomic<bool> canvasActive_{false};
    std::atomic<WindowId> canvasWindow_{0};
    bool canvasChecked_ = false; // the check of button 1090 while no button shows it
    screen_draw::Background nextBackground_ = screen_draw::Background::Photograph;
    ScreenCommands commands_;
};

} // namespace brivanta
