// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CRemoteControl.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QVariantMap>

namespace brivanta {

namespace {
// Exposes the program's state and commands as an object on the D-Bus session bus. A slot checks
// its arguments, then queues its work; RunQueue runs one entry at a time, signals what changed and
// sends the reply. Calibrate and Exit, when set, are answered first and run afterwards. Properties
// are read afresh through actions_.State, while told_ keeps the last state compared, from which
// TellChanges works out the PropertiesChanged signal. running_ holds back both the queue and the
// timer while an action runs a nested event loop.
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Gives the value in the type its Q_PROPERTY declares, so a signal and a read agree. A name that
// matches no branch falls through to CanvasOpen, so a new property needs its own branch before the
// last line.
QVariant PropertyValue(const RemoteState& s, const std::string& name) {
    if (name == "Mode")
        return QString::fromUtf8(ModeName(s.Mode).data(), static_cast<qsizetype>(ModeName(s.Mode).size()));
    if (name == "Color")
        return QVariant::fromValue<uint>(s.Color);
    if (name == "Width")
        return QVariant::fromValue<int>(s.Width);
    if (name == "Highlighter")
        return s.Highlighter;
    if (name == "CameraConnected")
        return s.CameraConnected;
    if (name == "Board")
        return QString::fromLatin1(BoardName(s.Board).data(), static_cast<qsizetype>(BoardName(s.Board).size()));
    if (name == "Page")
        return QVariant::fromValue<int>(s.Page);
    return s.CanvasOpen;
}
} // namespace

CRemoteControl::CRemoteControl(RemoteActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
    told_ = CurrentState();
    // Changes that no call made (a click, the camera, the end of a calibration) are told
    // within a tenth of a second.
    poll_.setInterval(kPollMs);
    // While a call's action runs (its pauses run the event loop), its changes wait for its
    // end, so that one call gives one signal.
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (!running_)
            TellChanges();
    });
}

CRemoteControl::~CRemoteControl() { Withdraw(); }

bool CRemoteControl::Publish() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Log(logcat::Shell, "no session bus: the remote control is off (" +
                               bus.lastError().message().toStdString() + ")");
        return false;
    }
    // The object goes on the bus before the name is asked for, so a caller that sees the name
    // finds the object there; a refused name takes the object off again.
    if (!bus.registerObject(QString::fromLatin1(remote::kObjectPath), this,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties)) {
        Log(logcat::Shell, std::string("the remote control's object could not be put on the session bus: ") +
                               bus.lastError().message().toStdString());
        return false;
    }
    // Never queued behind, and never taken from, another program that holds the name.
    const auto reply = bus.interface()->registerService(QString::fromLatin1(remote::kService),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        Log(logcat::Shell, std::string("another program holds the bus name ") + remote::kService +
                               ": the remote control is off");
        bus.unregisterObject(QString::fromLatin1(remote::kObjectPath));
        return false;
    }
    published_ = true;
    // Taken afresh, because the state may have moved since the constructor, and the first tick
    // would otherwise signal changes from before the object was published.
    told_ = CurrentState();
    poll_.start();
    Log(logcat::Shell, std::string("remote control on the session bus as ") + remote::kService);
    return true;
}

// May be called again: published_ ends a second call early, so the destructor can follow an
// explicit Withdraw.
void CRemoteControl::Withdraw() {
    poll_.stop();
    if (!published_)
        return;
    published_ = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QString::fromLatin1(remote::kService));
    bus.unregisterObject(QString::fromLatin1(remote::kObjectPath));
}

RemoteState CRemoteControl::CurrentState() const { return actions_.State ? actions_.State() : RemoteState{}; }

// Goes through PropertyValue so that a read gives the same text as the signal; like the other
// getters it asks for the live state, not told_.
QString CRemoteControl::Mode() const { return PropertyValue(CurrentState(), "Mode").toString(); }
uint CRemoteControl::Color() const { return CurrentState().Color; }
int CRemoteControl::Width() const { return CurrentState().Width; }
bool CRemoteControl::Highlighter() const { return CurrentState().Highlighter; }
bool CRemoteControl::CameraConnected() const { return CurrentState().CameraConnected; }
bool CRemoteControl::CanvasOpen() const { return CurrentState().CanvasOpen; }
QString CRemoteControl::Board() const { return PropertyValue(CurrentState(), "Board").toString(); }
int CRemoteControl::Page() const { return CurrentState().Page; }

void CRemoteControl::TellChanges() {
    // One snapshot serves the comparison, told_ and the values sent, so a state that moves
    // meanwhile shows up as a difference the next time instead of being lost.
    const RemoteState now = CurrentState();
    const std::vector<std::string> changed = ChangedProperties(told_, now);
    told_ = now;
    if (changed.empty() || !published_)
        return;
    QVariantMap values;
    for (const std::string& name : changed)
        values.insert(QString::fromStdString(name), PropertyValue(now, name));
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(remote::kObjectPath),
                                                     kPropertiesInterface, QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(remote::kInterface) << values << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// Called before anything is queued, so the error goes out while the slot still runs and
// QDBusContext still knows the caller. A local call has nobody to answer; localRefused_ tells
// RunLocally to stop.
void CRemoteControl::RefuseArgument(const ArgumentProblem& problem) {
    if (Local()) {
        Log(logcat::Shell, "remote call refused: " + problem.Message());
        localRefused_ = true;
        return;
    }
    sendErrorReply(QString::fromLatin1(remote::kErrorInvalidArgument), QString::fromStdString(problem.Message()));
}

void CRemoteControl::Enqueue(const std::string& method, Work work) {
    Pending p{std::nullopt, method, std::move(work)};
    if (!Local()) {
        // Stops QtDBus from answering as soon as the slot returns. The message is copied now,
        // since message() is valid only inside the slot and RunQueue may reply after it has
        // returned.
        setDelayedReply(true);
        p.call = message();
    }
    queue_.push_back(std::move(p));
    RunQueue();
}

void CRemoteControl::EnqueueAfterReply(const std::string& method, std::function<void()> work) {
    // Answered first: the action may wait for the user (a question, a dialog), and the
    // caller must not wait with it.
    queue_.push_back({std::nullopt, method, [work = std::move(work)]() -> std::optional<std::string> {
                          work();
                          return std::nullopt;
                      }});
    // The zero timer lets the slot return first, and with no delayed reply set QtDBus then answers
    // the call; running the queue right here would hold that answer back until the action ended.
    QTimer::singleShot(0, this, [this] { RunQueue(); });
}

void CRemoteControl::RunQueue() {
    // A call that comes while an action waits in a nested event loop waits its turn; the
    // turn comes from the event loop, not from inside the action that is running.
    if (running_)
        return;
    // Entries queued by a nested call are picked up here, because the loop looks at the queue
    // again after each action; the nested RunQueue has already returned. Each entry is taken out
    // before it runs, so the queue then holds only what still waits.
    while (!queue_.empty()) {
        Pending p = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        const std::optional<std::string> refusal = p.work ? p.work() : std::optional<std::string>("not available");
        running_ = false;
        // Told before the reply goes out, so the signal precedes the answer to the call that
        // caused it.
        TellChanges();
        if (refusal)
            Log(logcat::Shell, "remote " + p.method + ": " + *refusal);
        else
            LogDebug(logcat::Shell, "remote " + p.method + " done");
        if (p.call) {
            QDBusConnection::sessionBus().send(
                refusal ? p.call->createErrorReply(QString::fromLatin1(remote::kErrorNotAvailable),
                                                   QString::fromStdString(*refusal))
                        : p.call->createReply());
        }
    }
}

void CRemoteControl::SetMode(const QString& mode) {
    const auto parsed = ParseModeName(mode.toStdString());
    if (!parsed)
        return RefuseArgument({"mode", "must be mouse, pen or eraser"});
    // The parsed mode is copied into the work, because the entry may run after this slot has
    // returned.
    Enqueue("SetMode", [this, m = *parsed]() -> std::optional<std::string> {
        if (!actions_.SetMode)
            return "not available";
        return actions_.SetMode(m);
    });
}

void CRemoteControl::SetColor(uint color) {
    if (const auto problem = CheckColorArgument(color))
        return RefuseArgument(*problem);
    Enqueue("SetColor", [this, color]() -> std::optional<std::string> {
        if (!actions_.SetColor)
            return "not available";
        actions_.SetColor(RgbToPenColor(color));
        return std::nullopt;
    });
}

void CRemoteControl::SetWidth(int width) {
    if (const auto problem = CheckWidthArgument(width))
        return RefuseArgument(*problem);
    Enqueue("SetWidth", [this, width]() -> std::optional<std::string> {
        if (!actions_.SetWidth)
            return "not available";
        actions_.SetWidth(width);
        return std::nullopt;
    });
}

void CRemoteControl::SetHighlighter(bool on) {
    Enqueue("SetHighlighter", [this, on]() -> std::optional<std::string> {
        if (!actions_.SetHighlighter)
            return "not available";
        actions_.SetHighlighter(on);
        return std::nullopt;
    });
}

namespace {
// Wraps an action that takes no argument, turning an unset one into a refusal. It keeps a
// reference, so it may be given only members of actions_, which outlive the queue; a temporary
// would be gone when the work runs.
template <typename F>
std::function<std::optional<std::string>()> Plain(const F& action) {
    return [&action]() -> std::optional<std::string> { return action ? action() : std::optional<std::string>("not available"); };
}
} // namespace

void CRemoteControl::CleanScreen() { Enqueue("CleanScreen", Plain(actions_.CleanScreen)); }
void CRemoteControl::RedrawScreen() { Enqueue("RedrawScreen", Plain(actions_.RedrawScreen)); }
void CRemoteControl::Undo() { Enqueue("Undo", Plain(actions_.Undo)); }
void CRemoteControl::Redo() { Enqueue("Redo", Plain(actions_.Redo)); }

void CRemoteControl::Capture(const QString& path, bool overwrite) {
    const std::string file = path.toStdString();
    // A bad path found here gets the invalid-argument error and is never queued; the same check
    // failing inside the work answers with the not-available error, as other refusals from queued
    // work do.
    if (const auto problem = CheckCaptureFile(file, overwrite))
        return RefuseArgument(*problem);
    Enqueue("Capture", [this, file, overwrite]() -> std::optional<std::string> {
        if (!actions_.Capture)
            return "not available";
        // The file system may have changed while the call waited for its turn.
        if (const auto problem = CheckCaptureFile(file, overwrite))
            return problem->Message();
        return actions_.Capture(file);
    });
}

void CRemoteControl::SetCanvas(bool on) {
    Enqueue("SetCanvas", [this, on]() -> std::optional<std::string> {
        return actions_.SetCanvas ? actions_.SetCanvas(on) : std::optional<std::string>("not available");
    });
}

void CRemoteControl::SetBoard(const QString& board) {
    const auto parsed = ParseBoardName(board.toStdString());
    if (!parsed)
        return RefuseArgument({"board", "must be white, black or off"});
    Enqueue("SetBoard", [this, b = *parsed]() -> std::optional<std::string> {
        return actions_.SetBoard ? actions_.SetBoard(b) : std::optional<std::string>("boards are not available");
    });
}

void CRemoteControl::NextPage() {
    Enqueue("NextPage", [this]() -> std::optional<std::string> {
        return actions_.TurnPage ? actions_.TurnPage(1) : std::optional<std::string>("pages are not available");
    });
}

void CRemoteControl::NewPage() {
    Enqueue("NewPage", [this]() -> std::optional<std::string> {
        return actions_.TurnPage ? actions_.TurnPage(0) : std::optional<std::string>("pages are not available");
    });
}

void CRemoteControl::PreviousPage() {
    Enqueue("PreviousPage", [this]() -> std::optional<std::string> {
        return actions_.TurnPage ? actions_.TurnPage(-1) : std::optional<std::string>("pages are not available");
    });
}

void CRemoteControl::Calibrate() {
    // An unset action goes through Enqueue, whose empty work makes RunQueue answer with an error;
    // EnqueueAfterReply would already have answered with success.
    if (actions_.Calibrate)
        EnqueueAfterReply("Calibrate", actions_.Calibrate);
    else
        Enqueue("Calibrate", {});
}

void CRemoteControl::Exit() {
    if (actions_.Exit)
        EnqueueAfterReply("Exit", actions_.Exit);
    else
        Enqueue("Exit", {});
}

// Uses the same slots as the bus; local_ makes Local() true, so refusals are logged and no reply
// is prepared. With no action running, each call is done before the next is dispatched.
void CRemoteControl::RunLocally(const std::vector<RemoteCall>& calls) {
    local_ = true;
    localRefused_ = false;
    for (const RemoteCall& call : calls) {
        // The arguments must fit the method: at() throws when one is missing and std::get when it
        // holds another type.
        const auto text = [&](std::size_t i) { return QString::fromStdString(std::get<std::string>(call.Args.at(i))); };
        if (call.Method == "SetMode")
            SetMode(text(0));
        else if (call.Method == "SetColor")
            SetColor(std::get<std::uint32_t>(call.Args.at(0)));
        else if (call.Method == "SetWidth")
            SetWidth(std::get<std::int32_t>(call.Args.at(0)));
        else if (call.Method == "SetBoard")
            SetBoard(text(0));
        else
            Log(logcat::Shell, "remote " + call.Method + " is not taken at start");
        // Set by RefuseArgument: a SetMode with an unknown mode name keeps a SetWidth after it
        // from running. A method not taken at start is only logged, and the loop goes on.
        if (localRefused_)
            break;
    }
    local_ = false;
}

} // namespace brivanta
