// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/portal/InputInjectorPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace brivanta {

/// The conversation with the remote desktop portal, on the portal's own thread and bus
/// connection. Every portal request ends with the Response signal of its Request object,
/// whose results are checked, never assumed; one request is outstanding at a time.
class PortalRemoteDesktopSession final : public QObject {
    Q_OBJECT
public:
    PortalRemoteDesktopSession(InputInjectorPortal& owner, QString busAddress, std::string restoreToken,
                               PortalPointerCallbacks callbacks);

    /// Connects to the bus and asks whether the portal offers a remote desktop; `answer`
    /// hears it (empty: it does; else why not) on this thread. Then sets the session up.
    void Begin(std::function<void(const std::string& whyNot)> answer);
    /// Sends what waits in the owner's queue.
    void SendQueued();
    /// Closes the session (when one is open) and the bus connection.
    void Finish();

private Q_SLOTS:
    void OnResponse(const QDBusMessage& message);
    void OnSessionClosed(const QDBusMessage& message);

private:
    enum class Step { None, CreateSession, SelectDevices, SelectSources, Start };
    // Sends a request with a handle token of its own, listening for its Response first.
    void Request(Step step, const QString& interface, const QString& method, QVariantList args,
                 QVariantMap options);
    void OnResults(Step step, const QVariantMap& results);
    void Fail(PortalPointerState state, const std::string& detail);

    InputInjectorPortal& owner_;
    const QString busAddress_;
    const QString connectionName_;
    std::string restoreToken_;
    PortalPointerCallbacks callbacks_;
    std::unique_ptr<QDBusConnection> bus_;
    uint version_ = 0;
    int tokens_ = 0;
    Step pending_ = Step::None;
    QString pendingPath_;
    QString session_;
    uint stream_ = 0;
    bool running_ = false;
};

} // namespace brivanta
