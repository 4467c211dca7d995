// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <string>

namespace brivanta {

/// One request to a desktop portal (org.freedesktop.portal.*), from the call to its
/// org.freedesktop.portal.Request.Response signal: the portals' way of answering a call that
/// may wait for the user.
///
/// The signal is listened for on the request object's path before the call goes out (the
/// path follows from the caller's bus name and the handle token), so an answer that comes
/// at once is not missed; a portal that names another path in its reply is followed there.
/// Only the portal called (the owner of the call's service name) can answer: any other
/// program on the bus could send a Response on that path too.
/// Lives on the thread that calls Send, which runs a local event loop until the end.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    enum class Ended {
        Answered,   ///< the Response signal came: see Response and Results
        NoPortal,   ///< no such portal, interface or method on the bus
        CallFailed, ///< the call itself was answered with another error
        TimedOut,   ///< neither came within the limit; the request has been closed
    };
    struct Outcome {
        Ended Kind = Ended::CallFailed;
        /// 0 success, 1 cancelled by the user, 2 ended otherwise (the portal's codes).
        unsigned Response = 2;
        QVariantMap Results;
        std::string Error; ///< for CallFailed and NoPortal: the bus error in words
    };

    /// A request on `bus` whose token starts with `tokenPrefix` (letters, digits, '_').
    PortalRequest(QDBusConnection& bus, const QString& tokenPrefix);
    ~PortalRequest() override;

    /// The value for the call's "handle_token" option.
    [[nodiscard]] const QString& Token() const noexcept { return token_; }

    /// Sends `call` (whose options carry Token()) and waits at most `limit` for the answer.
    [[nodiscard]] Outcome Send(const QDBusMessage& call, std::chrono::milliseconds limit);

private Q_SLOTS:
    void Respond(uint response, const QVariantMap& results);

private:
    bool Listen(const QString& service, const QString& path);
    void StopListening();

    QDBusConnection& bus_;
    QEventLoop* loop_ = nullptr; // Send's, while it waits
    QString token_;
    QString listeningService_;
    QString listening_; // the path whose Response is connected; empty for none
    bool answered_ = false;
    unsigned response_ = 2;
    QVariantMap results_;
};

} // namespace brivanta
