// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portal/PortalScreenshot.h"

#include "platform/portal/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace brivanta {

namespace {

// Takes pictures of the desktop by asking the portal over D-Bus and loading the file it names.
// Open makes a named bus connection and reads the interface's version as a probe; only when that
// is answered does an object exist. Take then sends one request at a time through PortalRequest,
// maps its outcome to a status, and on success passes the URI to ReadPicture, which loads the file
// and removes it. Failures come back as a status with words for the log.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Screenshot");

std::string Words(const QDBusError& e) {
    return (e.name() + QStringLiteral(": ") + e.message()).toStdString();
}

// Reads and removes the picture the portal saved for this request. Only a regular local
// file is read (a link or a device is not a screenshot).
PortalScreenshotResult ReadPicture(const QString& uriText) {
    // Starts out as Failed with a null image, so the early returns below only have to fill in
    // Error.
    PortalScreenshotResult r;
    const QUrl uri(uriText);
    if (uriText.isEmpty() || !uri.isLocalFile()) {
        r.Error = uriText.isEmpty() ? "the portal answered without a picture"
                                    : "the portal's picture is not a local file: " + uriText.toStdString();
        return r;
    }
    const QString path = uri.toLocalFile();
    struct stat st {};
    // lstat describes a link itself and not its target, which is why the S_ISREG test turns links
    // away along with directories and pipes.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.Error = "the portal's picture is not a readable file: " + path.toStdString();
        return r;
    }
    // The constructor decodes the whole file into memory, so the image no longer needs the file
    // once it is removed. A file that cannot be decoded is left in place.
    QImage image(path);
    if (image.isNull()) {
        r.Error = "the portal's picture cannot be read: " + path.toStdString();
        return r;
    }
    // The file was made for this request alone: left there, every frozen screen would add
    // one to the user's pictures.
    QFile::remove(path);
    r.Status = PortalScreenshotStatus::Taken;
    // Gives callers one layout of four bytes a pixel without alpha, whatever format the file had.
    r.Image = image.convertToFormat(QImage::Format_RGB32);
    return r;
}

} // namespace

// Owns one entry in Qt's process-wide table of named connections. The destructor takes the name
// out of that table; Qt closes the link once no QDBusConnection handle to it is left.
struct PortalScreenshot::Connection {
    QString name;
    QDBusConnection bus;
    std::mutex mutex; // one request at a time
    explicit Connection(const QString& n) : name(n), bus(Connect(n)) {}
    // The session bus named now: Qt would keep the first address it ever read.
    static QDBusConnection Connect(const QString& n) {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, n)
                                 : QDBusConnection::connectToBus(address, n);
    }
    ~Connection() { QDBusConnection::disconnectFromBus(name); }
};

PortalScreenshot::PortalScreenshot(std::unique_ptr<Connection> connection, unsigned version)
    : connection_(std::move(connection)), version_(version) {}

// Defined here because unique_ptr needs the complete Connection type to delete it, and the header
// only declares it.
PortalScreenshot::~PortalScreenshot() = default;

std::unique_ptr<PortalScreenshot> PortalScreenshot::Open(std::string* whyNot,
                                                         std::chrono::milliseconds limit) {
    // For a name already in use Qt hands back the existing connection, so each Open needs a name
    // of its own: the serial gives brivanta-portal-screenshot-0, then -1.
    static std::atomic<int> serial{0};
    auto connection = std::make_unique<Connection>(QStringLiteral("brivanta-portal-screenshot-%1")
                                                       .arg(serial.fetch_add(1)));
    // Returning null also destroys the local connection, which releases its name in Qt.
    auto fail = [&](std::string why) -> std::unique_ptr<PortalScreenshot> {
        if (whyNot)
            *whyNot = std::move(why);
        return nullptr;
    };
    if (!connection->bus.isConnected())
        return fail("no session bus: " + Words(connection->bus.lastError()));
    // Asking for the interface's version starts a portal that the bus can activate, and
    // tells whether its Screenshot interface is there at all.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    // Blocks the calling thread for up to the limit. A call that times out also comes back as an
    // error message, so the type test below covers it too.
    const QDBusMessage reply = connection->bus.call(get, QDBus::Block, static_cast<int>(limit.count()));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail("the desktop portal offers no screenshot (" + reply.errorName().toStdString() +
                    ": " + reply.errorMessage().toStdString() + ")");
    unsigned version = 0;
    // Properties.Get wraps its value in a D-Bus variant, hence the two steps of unwrapping. A
    // reply without a usable number leaves the version at 0, and Open still succeeds.
    if (!reply.arguments().isEmpty())
        version = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<PortalScreenshot>(new PortalScreenshot(std::move(connection), version));
}

PortalScreenshotResult PortalScreenshot::Take(std::chrono::milliseconds limit) {
    // Held until the picture has been read and its file removed, so a second caller's request goes
    // out only after that.
    std::lock_guard lock(connection_->mutex);
    QDBusConnection& bus = connection_->bus;
    PortalScreenshotResult r;
    if (!bus.isConnected()) {
        r.Error = "the session bus is gone";
        return r;
    }
    PortalRequest request(bus, QStringLiteral("brivanta_screenshot"));
    QVariantMap options;
    // Must be this request's own token: Send derives the path it listens on from the same one.
    options.insert(QStringLiteral("handle_token"), request.Token());
    // Non-interactive: the picture of the whole desktop, no dialog to choose an area. The
    // portal may still ask the user once whether this program may take screenshots.
    options.insert(QStringLiteral("interactive"), false);
    options.insert(QStringLiteral("modal"), false);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("Screenshot"));
    // Order and types form the method's D-Bus signature: a string, then the options, which
    // QVariantMap marshals as a{sv}.
    call << QString() << options;
    const PortalRequest::Outcome outcome = request.Send(call, limit);
    // The way the request ended is sorted out first, because Response and Results carry the
    // portal's answer only for Answered.
    switch (outcome.Kind) {
    case PortalRequest::Ended::Answered:
        break;
    case PortalRequest::Ended::NoPortal:
        r.Status = PortalScreenshotStatus::NoPortal;
        r.Error = "the desktop portal offers no screenshot: " + outcome.Error;
        return r;
    // Status keeps its initial Failed here.
    case PortalRequest::Ended::CallFailed:
        r.Error = "the screenshot request failed: " + outcome.Error;
        return r;
    case PortalRequest::Ended::TimedOut:
        r.Status = PortalScreenshotStatus::TimedOut;
        r.Error = "the desktop portal did not answer the screenshot request in " +
                  std::to_string(limit.count()) + " ms";
        return r;
    }
    // Told apart from other failures so that a caller can see that someone said no. Response 2,
    // for example, falls through to the next test and is reported as Failed.
    if (outcome.Response == 1) {
        r.Status = PortalScreenshotStatus::Refused;
        r.Error = "the screenshot was refused (by the user or the desktop's settings)";
        return r;
    }
    if (outcome.Response != 0) {
        r.Error = "the desktop portal could not take the screenshot (response " +
                  std::to_string(outcome.Response) + ")";
        return r;
    }
    // When the results hold no uri, value() gives an invalid QVariant and toString() an empty
    // string, which ReadPicture reports as an answer without a picture.
    return ReadPicture(outcome.Results.value(QStringLiteral("uri")).toString());
}

// The strings are literals that live as long as the program, so callers never free them. The
// switch has no default, which lets a compiler warn when a new status lacks a name; the final
// return serves a value outside the enumeration.
const char* PortalScreenshotStatusName(PortalScreenshotStatus status) {
    switch (status) {
    case PortalScreenshotStatus::Taken:
        return "taken";
    case PortalScreenshotStatus::Refused:
        return "refused";
    case PortalScreenshotStatus::NoPortal:
        return "no portal";
    case PortalScreenshotStatus::Failed:
        return "failed";
    case PortalScreenshotStatus::TimedOut:
        return "timed out";
    }
    return "?";
}

} // namespace brivanta
