// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portal/InputInjectorPortal.h"

#include "platform/Log.h"
#include "platform/portal/PortalRemoteDesktopSession.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>

#include <cstdlib>
#include <future>

namespace brivanta {

namespace {

// All calls go to this one bus name. The remote desktop and screen cast interfaces sit on the
// fixed object path, while each Request and Session is an object with a path of its own, so
// signals are told apart by the path they come from.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// The portal's device and source kinds and its permission modes.
constexpr uint kDevicePointer = 2;
constexpr uint kSourceMonitor = 1;
constexpr uint kPersistUntilRevoked = 2;
// The Response codes: 0 done, 1 the user cancelled, 2 ended otherwise.
constexpr uint kResponseCancelled = 1;

std::string Text(const QString& s) { return s.toStdString(); }

// The (ii) pair of a stream's properties, or nothing.
bool ReadPair(const QVariant& v, std::int32_t& a, std::int32_t& b) {
    // QtDBus leaves a structure nested in a map undecoded, as a QDBusArgument. A missing property
    // arrives as an invalid variant and ends here too, with a and b left as they were.
    if (!v.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument arg = v.value<QDBusArgument>();
    int x = 0;
    int y = 0;
    arg.beginStructure();
    arg >> x >> y;
    arg.endStructure();
    a = x;
    b = y;
    return true;
}

} // namespace

// The object's own address in hex makes the connection name unique, because QDBusConnection hands
// back an existing connection when a name is used twice. Finish() needs the same name to
// disconnect.
PortalRemoteDesktopSession::PortalRemoteDesktopSession(InputInjectorPortal& owner, QString busAddress,
                                                       std::string restoreToken,
                                                       PortalPointerCallbacks callbacks)
    : owner_(owner), busAddress_(std::move(busAddress)),
      connectionName_(QStringLiteral("brivanta-portal-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      restoreToken_(std::move(restoreToken)), callbacks_(std::move(callbacks)) {}

// Runs on the portal thread and connects to the bus, then asks for the portal's version. An empty
// answer means only that the portal offers a remote desktop: it is given before the session is
// created, so the user's permission is still open then and is reported later through StateChanged.
void PortalRemoteDesktopSession::Begin(std::function<void(const std::string&)> answer) {
    bus_ = std::make_unique<QDBusConnection>(
        busAddress_.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                              : QDBusConnection::connectToBus(busAddress_, connectionName_));
    if (!bus_->isConnected()) {
        answer("no session bus: " + Text(bus_->lastError().message()));
        return;
    }
    // The version property answers whether the portal (started on demand by the bus) has a
    // remote desktop at all.
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kRemoteDesktop << QStringLiteral("version");
    // The call is asynchronous, so the thread's event loop stays free. The watcher is a child of
    // this object, so deleting the session also removes the handlers that are still waiting.
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, answer](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            answer("the desktop portal offers no remote desktop (" + Text(reply.error().name()) + ": " +
                   Text(reply.error().message()) + ")");
            return;
        }
        version_ = reply.value().variant().toUInt();
        // Open() waits for this answer. Giving it before CreateSession keeps the time the user
        // spends on the permission dialog out of Open()'s limit.
        answer({});
        Log(logcat::Platform, "pointer: the remote desktop portal, version " + std::to_string(version_));
        Request(Step::CreateSession, kRemoteDesktop, QStringLiteral("CreateSession"), {},
                {{QStringLiteral("session_handle_token"), QStringLiteral("brivanta%1").arg(::getpid())}});
    });
}

// Starts one step of the chain CreateSession, SelectDevices, SelectSources, Start. The method's
// reply brings only the path of a Request object; the result itself comes later as that object's
// Response signal, and OnResponse() then leads to the next step. One request is pending at a time,
// held in pending_ and pendingPath_.
void PortalRemoteDesktopSession::Request(Step step, const QString& interface, const QString& method,
                                         QVariantList args, QVariantMap options) {
    // The process id and a growing counter give every request a path of its own, so a late
    // Response to an earlier step cannot match the current one.
    const QString token = QStringLiteral("brivanta%1_%2").arg(::getpid()).arg(++tokens_);
    options.insert(QStringLiteral("handle_token"), token);
    // The Request object's path is known before the call: listen first, so that a Response
    // sent at once is not missed.
    QString sender = bus_->baseService().mid(1);
    // The portal builds the path from the caller's unique bus name without its colon and with
    // underscores for dots. For example, ":1.42" with token "brivanta900_3" gives
    // /org/freedesktop/portal/desktop/request/1_42/brivanta900_3.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    pendingPath_ = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    pending_ = step;
    bus_->connect(kPortalService, pendingPath_, kRequest, QStringLiteral("Response"), this,
                  SLOT(OnResponse(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
    // The options map is the last argument of each of these portal methods, so it is appended
    // after the caller's own arguments.
    args.append(options);
    call.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, step, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        // The Response can overtake the method's reply. By then pending_ is None or already the
        // next step, and going on would replace the path that the next step listens to.
        if (pending_ != step)
            return;
        if (reply.isError()) {
            Fail(PortalPointerState::Failed, Text(method) + " failed: " + Text(reply.error().message()));
            return;
        }
        // An older portal may place the Request elsewhere: follow it.
        const QString path = reply.value().path();
        if (path != pendingPath_) {
            bus_->disconnect(kPortalService, pendingPath_, kRequest, QStringLiteral("Response"), this,
                             SLOT(OnResponse(QDBusMessage)));
            pendingPath_ = path;
            bus_->connect(kPortalService, pendingPath_, kRequest, QStringLiteral("Response"), this,
                          SLOT(OnResponse(QDBusMessage)));
        }
    });
}

// Takes the Response of the pending request only. pending_ is cleared before the result is
// handled, because OnResults() may start the next request, which sets it again.
void PortalRemoteDesktopSession::OnResponse(const QDBusMessage& message) {
    if (message.path() != pendingPath_ || pending_ == Step::None)
        return;
    bus_->disconnect(kPortalService, pendingPath_, kRequest, QStringLiteral("Response"), this,
                     SLOT(OnResponse(QDBusMessage)));
    const Step step = pending_;
    pending_ = Step::None;
    const QVariantList args = message.arguments();
    const uint response = args.value(0).toUInt();
    QVariantMap results;
    if (args.size() > 1)
        results = qdbus_cast<QVariantMap>(args.at(1));
    // This test comes before the one for success: a message without arguments would give response
    // 0 through value(0) and so pass as done.
    if (args.size() < 2) {
        Fail(PortalPointerState::Failed, "the portal answered without results");
    } else if (response == 0) {
        OnResults(step, results);
    } else if (response == kResponseCancelled) {
        Fail(PortalPointerState::Refused, "the user did not allow the remote control of the pointer");
    } else {
        // At Start, an ending without a plain cancel still counts as a refusal, since that is the
        // step that asks for the permission. In the steps before it, it is a failure.
        Fail(step == Step::Start ? PortalPointerState::Refused : PortalPointerState::Failed,
             "the desktop ended the portal's request (response " + std::to_string(response) + ")");
    }
}

void PortalRemoteDesktopSession::OnResults(Step step, const QVariantMap& results) {
    switch (step) {
    case Step::CreateSession: {
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // The handle is accepted as an object path or as a plain string. The exact type is
        // compared as well, so that a string goes through toString() and is not left to a
        // conversion.
        session_ = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                       ? handle.value<QDBusObjectPath>().path()
                       : handle.toString();
        if (session_.isEmpty()) {
            Fail(PortalPointerState::Failed, "the portal gave no session handle");
            return;
        }
        bus_->connect(kPortalService, session_, kSession, QStringLiteral("Closed"), this,
                      SLOT(OnSessionClosed(QDBusMessage)));
        QVariantMap options{{QStringLiteral("types"), kDevicePointer}};
        // A persistent permission (version 2 on) comes back as a restore token at Start.
        if (version_ >= 2) {
            options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
            if (!restoreToken_.empty())
                options.insert(QStringLiteral("restore_token"), QString::fromStdString(restoreToken_));
        }
        Request(Step::SelectDevices, kRemoteDesktop, QStringLiteral("SelectDevices"),
                {QVariant::fromValue(QDBusObjectPath(session_))}, options);
        return;
    }
    case Step::SelectDevices:
        // The screen cast source is added to the same session because absolute pointer motion is
        // given relative to a stream. Without a monitor stream there would be no node id to send
        // and no size to scale to.
        Request(Step::SelectSources, kScreenCast, QStringLiteral("SelectSources"),
                {QVariant::fromValue(QDBusObjectPath(session_))},
                {{QStringLiteral("types"), kSourceMonitor}, {QStringLiteral("multiple"), false}});
        return;
    case Step::SelectSources:
        Request(Step::Start, kRemoteDesktop, QStringLiteral("Start"),
                {QVariant::fromValue(QDBusObjectPath(session_)), QString()}, {});
        return;
    case Step::Start: {
        // The granted devices are a bit mask: 3 contains the pointer's bit 2 and passes, while 1
        // does not. A missing entry reads as 0 and counts as refused.
        const uint devices = results.value(QStringLiteral("devices")).toUInt();
        if (!(devices & kDevicePointer)) {
            Fail(PortalPointerState::Refused, "the user allowed no pointer");
            return;
        }
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool haveStream = false;
        const QVariant streams = results.value(QStringLiteral("streams"));
        if (streams.canConvert<QDBusArgument>()) {
            const QDBusArgument arg = streams.value<QDBusArgument>();
            arg.beginArray();
            // The loop runs to the end of the array even after a stream is found, so that
            // endArray() meets the position it expects. A stream without a size is passed over.
            while (!arg.atEnd()) {
                uint node = 0;
                QVariantMap props;
                arg.beginStructure();
                arg >> node >> props;
                arg.endStructure();
                // One monitor was asked for: the first stream is it.
                if (!haveStream && ReadPair(props.value(QStringLiteral("size")), width, height)) {
                    stream_ = node;
                    haveStream = true;
                }
            }
            arg.endArray();
        }
        if (!haveStream || width <= 0 || height <= 0) {
            Fail(PortalPointerState::Failed, "the portal's session has no monitor stream with a size");
            return;
        }
        // Each start hands out a new token; the one used is spent.
        const QString token = results.value(QStringLiteral("restore_token")).toString();
        // When no new token comes, the stored one is left alone and the callback is not called.
        if (!token.isEmpty() && callbacks_.KeepRestoreToken) {
            restoreToken_ = Text(token);
            callbacks_.KeepRestoreToken(restoreToken_);
        }
        // stream_ is set by now. running_ is the session's own flag, read by SendQueued(); the
        // owner's state is what SendInput() checks, and it opens the way for events.
        running_ = true;
        owner_.SetRunning(width, height);
        if (callbacks_.StateChanged)
            callbacks_.StateChanged(PortalPointerState::Running,
                                    "the pointer moves on a stream of " + std::to_string(width) + " x " +
                                        std::to_string(height) + " pixels");
        return;
    }
    case Step::None:
        return;
    }
}

// Common end for refusal, failure and closing. The state changes before the queue is cleared, so
// SendInput() turns new input away first; events that still slip in are dropped by SendQueued(),
// because running_ is false. The callback comes last and runs on the portal thread.
void PortalRemoteDesktopSession::Fail(PortalPointerState state, const std::string& detail) {
    running_ = false;
    owner_.SetState(state);
    owner_.queue_.Clear();
    if (callbacks_.StateChanged)
        callbacks_.StateChanged(state, detail);
}

void PortalRemoteDesktopSession::OnSessionClosed(const QDBusMessage& message) {
    if (message.path() != session_)
        return;
    // With the handle cleared, Finish() does not try to close a session that is already gone, and
    // with no step pending a late Response is ignored.
    session_.clear();
    pending_ = Step::None;
    // The user ended the sharing on the desktop: the next start asks again rather than take
    // the pointer back silently.
    restoreToken_.clear();
    if (callbacks_.KeepRestoreToken)
        callbacks_.KeepRestoreToken({});
    Fail(PortalPointerState::Closed, "the desktop closed the remote desktop session");
}

// Runs on the portal thread, queued there by SendInput(). The events are taken before the check,
// so a session that is not running empties the queue instead of keeping old movements for later.
void PortalRemoteDesktopSession::SendQueued() {
    const std::vector<PortalPointerEvent> events = owner_.queue_.TakeAll();
    if (!running_ || session_.isEmpty())
        return;
    const QVariant session = QVariant::fromValue(QDBusObjectPath(session_));
    for (const PortalPointerEvent& e : events) {
        QDBusMessage call;
        if (e.What == PortalPointerEvent::Kind::Motion) {
            call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktop,
                                                  QStringLiteral("NotifyPointerMotionAbsolute"));
            // The position is relative to the stream whose node id is sent along, not to the whole
            // desktop.
            call << session << QVariantMap() << stream_ << e.X << e.Y;
        } else {
            call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktop,
                                                  QStringLiteral("NotifyPointerButton"));
            call << session << QVariantMap() << e.Button << static_cast<uint>(e.Pressed ? 1 : 0);
        }
        // No answer is awaited: a session that ends says so by its Closed signal.
        (void)bus_->send(call);
    }
}

// Must run on the portal thread, where the connection is used. The Close call blocks, but for two
// seconds at most, so a desktop that hangs cannot hold up the destructor for longer. Without a
// session, only the connection is dropped.
void PortalRemoteDesktopSession::Finish() {
    if (bus_ && bus_->isConnected() && !session_.isEmpty()) {
        // Closed by us: the desktop's sharing indicator goes away at once.
        (void)bus_->call(QDBusMessage::createMethodCall(kPortalService, session_, kSession,
                                                        QStringLiteral("Close")),
                         QDBus::Block, 2000);
    }
    session_.clear();
    running_ = false;
    bus_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
}

// Starts the portal thread and waits up to limitMs for Begin() to answer. Returns null with the
// reason in whyNot, if given, when there is no application object, no bus, no remote desktop or no
// answer in time. A returned injector may still be waiting for permission: SendInput() gives false
// until the state is Running.
std::unique_ptr<InputInjectorPortal> InputInjectorPortal::Open(const std::string& restoreToken,
                                                               PortalPointerCallbacks callbacks,
                                                               std::string* whyNot, int limitMs) {
    if (!QCoreApplication::instance()) {
        // The portal's answers come as events: without an application there is no loop.
        if (whyNot)
            *whyNot = "no application object to hear the desktop portal";
        return nullptr;
    }
    std::unique_ptr<InputInjectorPortal> injector(new InputInjectorPortal());
    injector->thread_ = std::make_unique<QThread>();
    injector->thread_->setObjectName(QStringLiteral("brivanta-portal"));
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // The injector owns it through session_, and the destructor deletes it on its own thread. An
    // unset address becomes an empty string, which makes Begin() use the default session bus.
    auto* session = new PortalRemoteDesktopSession(*injector, QString::fromUtf8(address ? address : ""),
                                                   restoreToken, std::move(callbacks));
    session->moveToThread(injector->thread_.get());
    injector->session_ = session;
    injector->thread_->start();
    // A std::promise cannot be copied, but a std::function needs a target that can, so the lambdas
    // share it by pointer.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = promise->get_future();
    // The session already belongs to the new thread, so the lambda is queued there and Begin()
    // opens the connection on the thread that will handle its replies and signals.
    QMetaObject::invokeMethod(session, [session, promise] {
        session->Begin([promise](const std::string& why) { promise->set_value(why); });
    });
    // This text stands when the wait runs out. An empty string means success, so the starting
    // value must not be empty.
    std::string why = "the desktop portal did not answer in time";
    if (answer.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready)
        why = answer.get();
    if (!why.empty()) {
        if (whyNot)
            *whyNot = why;
        // The answer may still come: the promise outlives this call.
        return nullptr;
    }
    return injector;
}

// Must not run on the portal thread, for instance from a StateChanged callback: the blocking call
// would wait for its own thread. Finish() and the deletion are done before quit(), while the event
// loop can still carry them out.
InputInjectorPortal::~InputInjectorPortal() {
    if (thread_) {
        if (session_) {
            QMetaObject::invokeMethod(session_, [s = session_] {
                s->Finish();
                delete s;
            }, Qt::BlockingQueuedConnection);
            session_ = nullptr;
        }
        thread_->quit();
        thread_->wait();
    }
}

// The size is stored before the state, and the release store publishes it: a thread that reads
// Running with an acquire load also sees the size that belongs to it.
void InputInjectorPortal::SetRunning(std::int32_t streamWidth, std::int32_t streamHeight) {
    streamWidth_.store(streamWidth, std::memory_order_relaxed);
    streamHeight_.store(streamHeight, std::memory_order_relaxed);
    state_.store(PortalPointerState::Running, std::memory_order_release);
}

void InputInjectorPortal::SetState(PortalPointerState state) {
    state_.store(state, std::memory_order_release);
}

// True means that the events were queued, not that the desktop has carried them out. False comes
// back when the session is not running or the input yields no events.
bool InputInjectorPortal::SendInput(const MouseInput& input) {
    if (State() != PortalPointerState::Running)
        return false;
    const std::int32_t w = streamWidth_.load(std::memory_order_relaxed);
    const std::int32_t h = streamHeight_.load(std::memory_order_relaxed);
    const std::vector<PortalPointerEvent> events = PortalPointerEvents(input, w, h);
    if (events.empty())
        return false;
    // Only the first event is looked at for a motion. Its position is kept under a lock, because
    // CursorPos() may be called from another thread.
    if (events.front().What == PortalPointerEvent::Kind::Motion) {
        std::lock_guard lock(lastMutex_);
        last_ = {static_cast<std::int32_t>(events.front().X), static_cast<std::int32_t>(events.front().Y)};
    }
    // A wake-up is posted only when Push() asks for one. SendQueued() takes all that is queued at
    // once, so one wake-up can serve several calls.
    if (queue_.Push(events))
        QMetaObject::invokeMethod(session_, &PortalRemoteDesktopSession::SendQueued, Qt::QueuedConnection);
    return true;
}

// Gives the last position passed to SendInput(), in the stream's coordinates. Nothing is read back
// from the desktop, so movements the user makes with the real mouse do not show here.
ScreenPoint InputInjectorPortal::CursorPos() {
    std::lock_guard lock(lastMutex_);
    return last_;
}

} // namespace brivanta
