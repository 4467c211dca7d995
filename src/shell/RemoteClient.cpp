// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/RemoteClient.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace brivanta {

namespace {
// A capture waits for the screen and the file; a redraw pauses on purpose.
constexpr int kCallTimeoutMs = 60000;
// Bounds only the wait for the bus name; each call sent afterwards has kCallTimeoutMs of its own.
constexpr int kStartWaitMs = 10000;

void Say(const std::string& text) {
    std::fprintf(stderr, "Brivanta: %s\n", text.c_str());
    std::fflush(stderr);
}

// Asks the bus daemon, not the program itself. A failed query counts as not owned.
bool NameOwned(QDBusConnection& bus) {
    const auto reply = bus.interface()->isServiceRegistered(QString::fromLatin1(remote::kService));
    return reply.isValid() && reply.value();
}
} // namespace

// Sends one call at a time and blocks for its reply, which keeps the order. The first error ends
// the list, and calls answered before it stay in effect, so NotRunning can also come after part of
// the list was carried out.
RemoteOutcome SendRemoteCalls(const std::vector<RemoteCall>& calls, bool starting) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return RemoteOutcome::NotRunning;
    if (!NameOwned(bus)) {
        if (!starting)
            return RemoteOutcome::NotRunning;
        // Another copy is starting: its name comes once its windows are there.
        QElapsedTimer waited;
        waited.start();
        while (!NameOwned(bus)) {
            if (waited.elapsed() >= kStartWaitMs)
                return RemoteOutcome::NotRunning;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    for (const RemoteCall& call : calls) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(remote::kService),
                                                        QString::fromLatin1(remote::kObjectPath),
                                                        QString::fromLatin1(remote::kInterface),
                                                        QString::fromStdString(call.Method));
        // The variant's alternative picks the D-Bus type, which has to match the receiving
        // method's signature: the colour travels as an unsigned integer, the width as a signed
        // one.
        for (const auto& arg : call.Args) {
            if (const auto* s = std::get_if<std::string>(&arg))
                m << QString::fromStdString(*s);
            else if (const auto* u = std::get_if<std::uint32_t>(&arg))
                m << QVariant::fromValue<uint>(*u);
            else if (const auto* i = std::get_if<std::int32_t>(&arg))
                m << QVariant::fromValue<int>(*i);
            else
                m << std::get<bool>(arg);
        }
        const QDBusMessage reply = bus.call(m, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            const QString name = reply.errorName();
            // NoReply alone is ambiguous: the program may have quit during the call or may just be
            // slow. Asking for the name's owner again tells them apart; while the name is still
            // owned, the call is reported as refused.
            if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") && !NameOwned(bus)))
                return RemoteOutcome::NotRunning;
            if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                Say("the running Brivanta does not offer " + call.Method);
            else
                Say(call.Method + " refused: " + reply.errorMessage().toStdString());
            return RemoteOutcome::Refused;
        }
    }
    return RemoteOutcome::Done;
}

} // namespace brivanta
