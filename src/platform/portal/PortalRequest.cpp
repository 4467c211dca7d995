// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portal/PortalRequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <atomic>

namespace brivanta {

namespace {

// Carries one portal call from sending to its Response signal, so that the caller sees a plain
// function that returns an outcome. Send subscribes to the expected path, sends the call
// asynchronously and runs a local event loop; Respond stores the answer in the members and ends
// that loop through loop_. The stored answer and the token are never reset, so an object serves a
// single Send.
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

bool MeansNoPortal(const QString& errorName) {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
}

} // namespace

// The serial is shared by the whole process and atomic, so requests made on several threads still
// get different tokens and thus different request paths. Prefix "shot" in process 4242 gives
// shot_4242_0 for the first request.
PortalRequest::PortalRequest(QDBusConnection& bus, const QString& tokenPrefix) : bus_(bus) {
    static std::atomic<unsigned> serial{0};
    token_ = QStringLiteral("%1_%2_%3").arg(tokenPrefix).arg(::getpid()).arg(serial.fetch_add(1));
}

PortalRequest::~PortalRequest() { StopListening(); }

// Holds one subscription at a time. listening_ is set only after the connect succeeded, so after a
// failure StopListening has nothing to undo.
bool PortalRequest::Listen(const QString& service, const QString& path) {
    StopListening();
    // The bus connection matches the well-known name's owner: the portal's unique name.
    if (!bus_.connect(service, path, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(Respond(uint, QVariantMap))))
        return false;
    listeningService_ = service;
    listening_ = path;
    return true;
}

void PortalRequest::StopListening() {
    if (listening_.isEmpty())
        return;
    bus_.disconnect(listeningService_, listening_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(Respond(uint, QVariantMap)));
    listening_.clear();
}

void PortalRequest::Respond(uint response, const QVariantMap& results) {
    answered_ = true;
    response_ = response;
    results_ = results;
    if (loop_)
        loop_->quit();
}

PortalRequest::Outcome PortalRequest::Send(const QDBusMessage& call, std::chrono::milliseconds limit) {
    Outcome out;
    // /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being the caller's
    // unique name without its ':' and with '_' for each '.'.
    QString sender = bus_.baseService();
    // A bus name of :1.42 becomes 1_42, and the path ends in request/1_42/TOKEN.
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token_);
    if (!Listen(call.service(), expected)) {
        out.Error = "cannot listen for the portal's answer: " + bus_.lastError().message().toStdString();
        return out;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // One timer spans both the method's reply and the Response that follows it.
    timer.start(static_cast<int>(limit.count()));

    bool replied = false;
    QString handle = expected;
    QDBusPendingCallWatcher watcher(bus_.asyncCall(call, static_cast<int>(limit.count())));
    // A successful reply only means the request was accepted, so it does not quit the loop; an
    // error does, because no Response is to be expected then.
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
        replied = true;
        const QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            const QDBusError e = reply.error();
            out.Kind = MeansNoPortal(e.name()) ? Ended::NoPortal : Ended::CallFailed;
            out.Error = (e.name() + QStringLiteral(": ") + e.message()).toStdString();
            loop.quit();
            return;
        }
        const QString path = reply.value().path();
        // Older portals chose the path themselves.
        if (!answered_ && path != expected && !path.isEmpty()) {
            // The Close sent after a timeout must reach the path the portal really uses, so handle
            // follows it too.
            handle = path;
            (void)Listen(call.service(), path);
        }
    });
    loop_ = &loop;
    // The conditions are checked again after each exec, so a quit alone does not end the wait: it
    // takes an answer, a run-out timer or an error reply.
    while (!answered_ && timer.isActive() && !(replied && !out.Error.empty()))
        loop.exec();
    loop_ = nullptr;
    StopListening();
    // Checked first: a Response that arrived wins over a failed call or a timer that ran out
    // meanwhile.
    if (answered_) {
        out.Kind = Ended::Answered;
        out.Response = response_;
        out.Results = results_;
        out.Error.clear();
        return out;
    }
    if (replied && !out.Error.empty())
        return out;
    out.Kind = Ended::TimedOut;
    // Tell the portal to drop it, so that a late dialog does not stay on the screen.
    bus_.call(QDBusMessage::createMethodCall(call.service(), handle, kRequestInterface,
                                             QStringLiteral("Close")),
              QDBus::NoBlock);
    return out;
}

} // namespace brivanta
