// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/RemoteRequests.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace brivanta {

/// What the remote control does, filled in by the program's composition. Each action is the
/// one the toolbar's button (or the tray menu's item) runs. An action that returns a text
/// refuses with it (the state does not allow it now, or it ran and failed); an empty member
/// makes its method answer that it is not available.
struct RemoteActions {
    std::function<RemoteState()> State;
    std::function<std::optional<std::string>(TrackingMode mode)> SetMode;
    std::function<void(std::uint32_t penColor)> SetColor; ///< 0x00BBGGRR
    std::function<void(std::int32_t width)> SetWidth;
    std::function<void(bool on)> SetHighlighter;
    std::function<std::optional<std::string>()> CleanScreen;
    std::function<std::optional<std::string>()> RedrawScreen;
    std::function<std::optional<std::string>()> Undo;
    std::function<std::optional<std::string>()> Redo;
    /// The file's path has been checked; the action writes it or says why not.
    std::function<std::optional<std::string>(const std::string& path)> Capture;
    std::function<std::optional<std::string>(bool on)> SetCanvas;
    std::function<std::optional<std::string>(BoardChoice board)> SetBoard;
    /// +1 the next page, -1 the previous one, 0 a blank page after the shown one.
    std::function<std::optional<std::string>(int step)> TurnPage;
    /// These two may open a dialog or a question: the call is answered before they run.
    std::function<void()> Calibrate;
    std::function<void()> Exit;
};

/// The program's object on the session bus (org.brivanta.Brivanta, /org/brivanta/Brivanta,
/// interface org.brivanta.Brivanta.Remote1; docs/remote-control.md).
///
/// Every method runs on the user-interface thread, where the toolbar's buttons run, and
/// never on or against a tracking worker. Arguments are checked before anything happens; a
/// refusal is a D-Bus error whose text begins with the argument's name. Calls run one at a
/// time in the order they came: one that arrives while another waits inside its action (a
/// redraw's pauses) runs after it, and each is answered when its action is over, so a caller
/// that has its answer sees the new state.
///
/// The properties follow the program's state whoever changed it (the toolbar, the camera,
/// a call): org.freedesktop.DBus.Properties.PropertiesChanged carries each change once,
/// at once after a call and within kPollMs after any other change.
class CRemoteControl final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brivanta.Brivanta.Remote1")
    Q_PROPERTY(QString Mode READ Mode)
    Q_PROPERTY(uint Color READ Color)
    Q_PROPERTY(int Width READ Width)
    Q_PROPERTY(bool Highlighter READ Highlighter)
    Q_PROPERTY(bool CameraConnected READ CameraConnected)
    Q_PROPERTY(bool CanvasOpen READ CanvasOpen)
    Q_PROPERTY(QString Board READ Board)
    Q_PROPERTY(int Page READ Page)
public:
    static constexpr int kPollMs = 100;

    explicit CRemoteControl(RemoteActions actions, QObject* parent = nullptr);
    ~CRemoteControl() override;

    /// Puts the object on the session bus and takes the well-known name. False (logged)
    /// when there is no session bus or another program holds the name.
    bool Publish();
    /// Gives the name back and takes the object off the bus.
    void Withdraw();

    /// Runs calls of the command line inside this program, as the bus would run them; the
    /// first refusal is logged and ends the list.
    void RunLocally(const std::vector<RemoteCall>& calls);

    QString Mode() const;
    uint Color() const;
    int Width() const;
    bool Highlighter() const;
    bool CameraConnected() const;
    bool CanvasOpen() const;
    QString Board() const;
    int Page() const;

public Q_SLOTS:
    Q_SCRIPTABLE void SetMode(const QString& mode);
    Q_SCRIPTABLE void SetColor(uint color);
    Q_SCRIPTABLE void SetWidth(int width);
    Q_SCRIPTABLE void SetHighlighter(bool on);
    Q_SCRIPTABLE void CleanScreen();
    Q_SCRIPTABLE void RedrawScreen();
    Q_SCRIPTABLE void Undo();
    Q_SCRIPTABLE void Redo();
    Q_SCRIPTABLE void Capture(const QString& path, bool overwrite);
    Q_SCRIPTABLE void SetCanvas(bool on);
    Q_SCRIPTABLE void SetBoard(const QString& board);
    Q_SCRIPTABLE void NextPage();
    Q_SCRIPTABLE void PreviousPage();
    Q_SCRIPTABLE void NewPage();
    Q_SCRIPTABLE void Calibrate();
    Q_SCRIPTABLE void Exit();

private:
    /// What a call does once its arguments passed; a text refuses it.
    using Work = std::function<std::optional<std::string>()>;
    struct Pending {
        std::optional<QDBusMessage> call; ///< empty for a local call
        std::string method;
        Work work;
    };

    /// Answers the bus call now with an InvalidArgument error (a local call logs it).
    void RefuseArgument(const ArgumentProblem& problem);
    /// Queues the work of the current call and runs the queue; the call is answered when its
    /// work is done.
    void Enqueue(const std::string& method, Work work);
    /// Answers the current call now and runs `work` in its turn afterwards.
    void EnqueueAfterReply(const std::string& method, std::function<void()> work);
    void RunQueue();
    /// Emits PropertiesChanged for what differs from the last state it told.
    void TellChanges();
    [[nodiscard]] RemoteState CurrentState() const;
    [[nodiscard]] bool Local() const { return local_ || !calledFromDBus(); }

    RemoteActions actions_;
    std::deque<Pending> queue_;
    bool running_ = false;
    bool local_ = false; // RunLocally is dispatching
    bool localRefused_ = false; // a local call was refused
    bool published_ = false;
    RemoteState told_;
    QTimer poll_;
};

} // namespace brivanta
