// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the desktop's Screenshot portal on a test's private session bus: it owns
// org.freedesktop.portal.Desktop and answers org.freedesktop.portal.Screenshot.Screenshot
// as xdg-desktop-portal does (the handle of a Request object at once, then that object's
// Response signal), with a picture chosen on its command line:
//
//   --image FILE     a fresh copy of FILE (answer 0, "uri" = file://...)
//   --kwin           what KWin's org.kde.KWin.ScreenShot2 shows of its active output
//   --respond N      answer N without a picture (1: refused, 2: failed)
//   --uri URI        answer 0 with exactly this "uri"
//   --silent         never answer (the request stays open until closed)
//   --foreign        answer from another bus connection than the one owning the name, as
//                    any other program on the bus could
//   --dir DIR        where pictures are written (default: $XDG_RUNTIME_DIR, else /tmp)
//   --log FILE       one line per request: "token=T interactive=0|1", and "closed T"
//   --version N      the interface version it states (default 2)
//
// It says "ready" on its standard output once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QUrl>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace {

const QString kRequestPrefix = QStringLiteral("/org/freedesktop/portal/desktop/request");

struct Options {
    QString image;
    bool kwin = false;
    int respond = -1;
    QString uri;
    bool hasUri = false;
    bool silent = false;
    bool foreign = false;
    QString dir;
    QString log;
    uint version = 2;
};

void Log(const Options& o, const QString& line) {
    if (o.log.isEmpty())
        return;
    QFile f(o.log);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

// What KWin's ScreenShot2 shows of its active output, as a raw image through a pipe.
QImage KwinPicture(QString* error) {
    int fds[2];
    if (::pipe(fds) != 0) {
        *error = QStringLiteral("no pipe");
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureActiveScreen"));
    QVariantMap options;
    options.insert(QStringLiteral("include-cursor"), false);
    options.insert(QStringLiteral("native-resolution"), true);
    {
        QDBusUnixFileDescriptor writeEnd(fds[1]); // a duplicate travels with the message
        call << options << QVariant::fromValue(writeEnd);
    }
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 5000);
    call = QDBusMessage();
    ::close(fds[1]);
    // KWin answers with the picture's layout once it has it, and writes the pixels from a
    // thread of its own: the answer first, then exactly that many bytes.
    pending.waitForFinished();
    const QDBusPendingReply<QVariantMap> reply = pending;
    if (reply.isError()) {
        ::close(fds[0]);
        *error = reply.error().name() + QStringLiteral(": ") + reply.error().message();
        return {};
    }
    const QVariantMap r = reply.value();
    const int width = r.value(QStringLiteral("width")).toInt();
    const int height = r.value(QStringLiteral("height")).toInt();
    const int stride = r.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(r.value(QStringLiteral("format")).toInt());
    const qsizetype size = qsizetype(stride) * height;
    QByteArray data;
    char chunk[65536];
    while (width > 0 && height > 0 && data.size() < size) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        data.append(chunk, static_cast<int>(n));
    }
    ::close(fds[0]);
    if (width <= 0 || height <= 0 || stride < width * 4 || data.size() < size) {
        *error = QStringLiteral("KWin gave %1 bytes for %2 x %3").arg(data.size()).arg(width).arg(height);
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, stride, format).copy();
}

class ScreenshotPortal final : public QDBusVirtualObject {
public:
    explicit ScreenshotPortal(Options o) : o_(std::move(o)) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.Screenshot\">"
            "<method name=\"Screenshot\"><arg type=\"s\" name=\"parent_window\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"options\" direction=\"in\"/>"
            "<arg type=\"o\" name=\"handle\" direction=\"out\"/></method>"
            "<property name=\"version\" type=\"u\" access=\"read\"/></interface>");
    }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            m.member() == QLatin1String("Get") && m.arguments().size() == 2 &&
            m.arguments().at(0).toString() == QLatin1String("org.freedesktop.portal.Screenshot") &&
            m.arguments().at(1).toString() == QLatin1String("version")) {
            bus.send(m.createReply(QVariant::fromValue(QDBusVariant(o_.version))));
            return true;
        }
        if (m.path().startsWith(kRequestPrefix) && m.member() == QLatin1String("Close")) {
            closed_.insert(m.path());
            Log(o_, QStringLiteral("closed ") + m.path().section(QLatin1Char('/'), -1));
            bus.send(m.createReply());
            return true;
        }
        if (m.interface() != QLatin1String("org.freedesktop.portal.Screenshot") ||
            m.member() != QLatin1String("Screenshot") || m.arguments().size() != 2)
            return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().at(1));
        QString sender = m.service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const QString handle = kRequestPrefix + QLatin1Char('/') + sender + QLatin1Char('/') +
                               (token.isEmpty() ? QStringLiteral("t%1").arg(++serial_) : token);
        Log(o_, QStringLiteral("token=%1 interactive=%2")
                    .arg(token)
                    .arg(options.value(QStringLiteral("interactive")).toBool() ? 1 : 0));
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        if (o_.silent)
            return true;
        QTimer::singleShot(0, [this, handle] { Answer(handle); });
        return true;
    }

private:
    void Answer(const QString& handle) {
        if (closed_.count(handle))
            return;
        uint code = 0;
        QVariantMap results;
        if (o_.respond >= 0) {
            code = static_cast<uint>(o_.respond);
        } else if (o_.hasUri) {
            results.insert(QStringLiteral("uri"), o_.uri);
        } else {
            QImage picture;
            QString error;
            if (o_.kwin) {
                picture = KwinPicture(&error);
            } else {
                picture = QImage(o_.image);
                error = QStringLiteral("cannot read ") + o_.image;
            }
            const QString path = QStringLiteral("%1/Screenshot-%2-%3.png").arg(o_.dir).arg(::getpid()).arg(++serial_);
            if (picture.isNull() || !picture.save(path, "PNG")) {
                std::fprintf(stderr, "no picture: %s\n", qPrintable(error));
                code = 2;
            } else {
                results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(path).toString());
            }
        }
        QDBusMessage signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << code << results;
        if (o_.foreign)
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("foreign")).send(signal);
        else
            QDBusConnection::sessionBus().send(signal);
    }

    Options o_;
    std::set<QString> closed_;
    int serial_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--image")) {
            o.image = next, ++i;
        } else if (a == QLatin1String("--kwin")) {
            o.kwin = true;
        } else if (a == QLatin1String("--respond")) {
            o.respond = next.toInt(), ++i;
        } else if (a == QLatin1String("--uri")) {
            o.uri = next, o.hasUri = true, ++i;
        } else if (a == QLatin1String("--silent")) {
            o.silent = true;
        } else if (a == QLatin1String("--foreign")) {
            o.foreign = true;
        } else if (a == QLatin1String("--dir")) {
            o.dir = next, ++i;
        } else if (a == QLatin1String("--log")) {
            o.log = next, ++i;
        } else if (a == QLatin1String("--version")) {
            o.version = next.toUInt(), ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (o.dir.isEmpty())
        o.dir = qEnvironmentVariable("XDG_RUNTIME_DIR", QStringLiteral("/tmp"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    ScreenshotPortal portal(o);
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal) ||
        !bus.registerVirtualObject(kRequestPrefix, &portal, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.portal.Desktop: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
