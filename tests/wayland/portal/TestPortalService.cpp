// SPDX-License-Identifier: GPL-3.0-or-later
// A remote desktop portal for the tests, on the test's private session bus: it answers
// org.freedesktop.portal.RemoteDesktop and the ScreenCast source selection as the desktop's
// portal does (Request objects with their Response signals, session handles, restore tokens
// that are spent on use and handed out anew at every start) and carries the pointer calls
// out through mutter's own org.gnome.Mutter.RemoteDesktop and ScreenCast on the same bus.
// Where the desktop's portal would show its question, this one writes "question" to its log
// and answers as told: allow (the default) or refuse.
//
// It also takes screenshots (org.freedesktop.portal.Screenshot) of mutter's monitor, as the
// desktop's portal does: a screen cast of the monitor through PipeWire, its first frame
// written to a PNG file (gst-launch-1.0 with pipewiresrc) whose URI the Response carries.
//
//   brivanta_test_portal --log FILE [--refuse] [--no-mutter]
//
// Every call goes to the log, one line each, in the order it came. The test may close every
// session as the desktop would (the user ended the sharing) with the method
// org.brivanta.TestPortal.CloseSessions on /org/brivanta/TestPortal.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QMap>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <cstdio>

namespace {

// Plays the portal's side of a remote desktop conversation and of screenshots, with one object
// behind all paths. handleMessage sorts the incoming calls; Portal moves a Session through
// CreateSession, SelectDevices, SelectSources and Start, and accepts pointer calls after that.
// Answers to the setup calls come in two parts, a method reply with the Request path and then a
// Response signal, while errors and pointer calls get a plain reply. Calls to mutter pass through
// the Mutter helper and block until it answers. The sessions, the unspent tokens and the log are
// shared by all callers.
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kMutterRd = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kMutterSc = QStringLiteral("org.gnome.Mutter.ScreenCast");

// One stream as the portal's Start results list it: a(ua{sv}).
struct StreamEntry {
    // The id by which motion calls name the stream; it stays 0 when mutter is not used.
    uint Node = 0;
    int Width = 0;
    int Height = 0;
};

// Writes one (ua{sv}) structure. Size and position are built as QDBusArguments of their own,
// because inside the a{sv} map each must be a variant holding an (ii) structure, which two plain
// ints would not give.
QDBusArgument& operator<<(QDBusArgument& arg, const StreamEntry& s) {
    arg.beginStructure();
    arg << s.Node;
    QDBusArgument size;
    size.beginStructure();
    size << s.Width << s.Height;
    size.endStructure();
    QDBusArgument position;
    position.beginStructure();
    position << 0 << 0;
    position.endStructure();
    QVariantMap props{{QStringLiteral("size"), QVariant::fromValue(size)},
                      {QStringLiteral("position"), QVariant::fromValue(position)},
                      {QStringLiteral("source_type"), 1u}};
    arg << props;
    arg.endStructure();
    return arg;
}
// Registering the type with Qt D-Bus needs both operators; this one reads nothing, as the service
// only sends stream entries.
const QDBusArgument& operator>>(const QDBusArgument& arg, StreamEntry&) { return arg; }

} // namespace
// The macro has to stand outside the namespaces, and before the first qMetaTypeId<StreamEntry>()
// below, hence the anonymous namespace closed and opened again around it.
Q_DECLARE_METATYPE(StreamEntry)

namespace {

// A virtual object, since request and session paths are made up at run time from the caller's name
// and token: one handler receives the calls for the whole subtree and no object is registered per
// session.
class TestPortal final : public QDBusVirtualObject {
    Q_OBJECT
public:
    TestPortal(QDBusConnection bus, QString logPath, bool refuse, bool mutter)
        : bus_(bus), log_(logPath), refuse_(refuse), mutter_(mutter) {
        // Append keeps the lines of an earlier run, so a test can restart the portal on the same
        // log, for instance to see what happens to a token.
        log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }

    // No introspection data is offered; callers must know the interfaces beforehand.
    QString introspect(const QString&) const override { return {}; }

    // True means that the call has been answered here, with a result or an error; false hands it
    // back to Qt D-Bus as unhandled. A new branch that returns true must send a reply itself, or
    // the caller waits until its timeout.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
        const QString iface = m.interface();
        const QString member = m.member();
        // Matched before the portal interfaces, by path and member alone. The reply goes out after
        // CloseAll, so the sessions are gone when the test's call returns.
        if (m.path() == QStringLiteral("/org/brivanta/TestPortal") && member == QStringLiteral("CloseSessions")) {
            CloseAll();
            bus_.send(m.createReply());
            return true;
        }
        // The property name is not looked at: a Get on a known interface yields that interface's
        // number, 4 for ScreenCast and 2 for the other two. The value is wrapped in a QDBusVariant
        // because Properties.Get returns a variant.
        if (iface == QStringLiteral("org.freedesktop.DBus.Properties") && member == QStringLiteral("Get")) {
            const QString which = m.arguments().value(0).toString();
            if (which == kRemoteDesktop || which == kScreenCast || which == kScreenshot) {
                bus_.send(m.createReply(QVariant::fromValue(QDBusVariant(which == kScreenCast ? 4u : 2u))));
            } else {
                bus_.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), which));
            }
            return true;
        }
        // The session's handle is the path of the call itself. The client closes it on its own
        // account here, so no Closed signal follows.
        if (iface == QStringLiteral("org.freedesktop.portal.Session") && member == QStringLiteral("Close")) {
            Write("Close");
            EndSession(m.path(), false);
            bus_.send(m.createReply());
            return true;
        }
        if (iface == kScreenshot && member == QStringLiteral("Screenshot"))
            return Screenshot(m);
        // Both interfaces share one handler, because their calls act on the same session and their
        // order is checked across them.
        if (iface == kRemoteDesktop || iface == kScreenCast)
            return Portal(m);
        return false;
    }

public Q_SLOTS:
    // Must stay a slot: PictureOfMutter connects it to the D-Bus signal by its SLOT signature.
    void OnStreamAdded(uint node) { node_ = node; }

private:
    // The PipeWire node of the screenshot under way; 0 until mutter announces it. Sessions keep
    // their own number in Session::Node.
    uint node_ = 0;
    // What the portal remembers of one session handle, from CreateSession until Close, a failed or
    // refused Start, or CloseSessions.
    struct Session {
        // The caller's unique bus name; calls from others are refused, and the Closed signal goes
        // to it.
        QString Owner;
        QString Step; // the last call that succeeded
        QString RestoreToken;
        // Whether Start hands out a new restore token.
        bool Persist = false;
        // Object paths in mutter, filled in by StartMutter; both stay empty when mutter is not
        // used.
        QString MutterRd;
        QString MutterStream;
        uint Node = 0;
    };

    // Flushed line by line, so a test that polls the file sees a call as soon as it is logged.
    void Write(const QString& line) {
        QTextStream(&log_) << line << '\n';
        log_.flush();
    }

    // Turns a unique bus name into a path element: ":1.42" loses its colon and becomes "1_42".
    static QString Sender(const QDBusMessage& m) {
        QString s = m.service().mid(1);
        return s.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The client can work this path out before it calls, and so subscribe to the Response in time.
    // Sender 1_42 with handle_token "t1" gives /org/freedesktop/portal/desktop/request/1_42/t1.
    static QString RequestPath(const QDBusMessage& m, const QVariantMap& options) {
        return kPath + QStringLiteral("/request/") + Sender(m) + QLatin1Char('/') +
               options.value(QStringLiteral("handle_token")).toString();
    }

    // Sends the Response of the Request object at `path`.
    void Answer(const QDBusMessage& m, const QString& path, uint response, const QVariantMap& results) {
        // Sent to the caller alone, not broadcast. Response codes used here: 0 for success, 1 for
        // refused by the user, 2 for failed otherwise.
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            m.service(), path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        bus_.send(signal);
    }

    // Replies with the Request object's path, then sends its Response.
    void Respond(const QDBusMessage& m, const QVariantMap& options, uint response, const QVariantMap& results) {
        // The reply leaves before the signal, so the client knows the Request's path when the
        // Response arrives.
        const QString path = RequestPath(m, options);
        bus_.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        Answer(m, path, response, results);
    }

    // A picture of mutter's monitor: the Request's path at once, the Response once the
    // picture is written (or failed).
    bool Screenshot(const QDBusMessage& m) {
        // The options are the second argument; the first is the parent window, which is not used.
        const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().value(1));
        const QString path = RequestPath(m, options);
        Write(QStringLiteral("Screenshot interactive=%1")
                  .arg(options.value(QStringLiteral("interactive")).toBool() ? QStringLiteral("true")
                                                                            : QStringLiteral("false")));
        // Replied to before the picture is taken, since waiting for the node and for gst-launch
        // can outlast a client's call timeout. That is why this method uses Answer and not
        // Respond.
        bus_.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        // The process id and a running number keep the names of concurrent portals and of
        // successive shots apart.
        const QString file = QDir::temp().filePath(QStringLiteral("brivanta-test-portal-%1-%2.png")
                                                       .arg(QCoreApplication::applicationPid())
                                                       .arg(++shots_));
        // With --no-mutter there is no monitor to record, so the request fails with response 2
        // without any call to mutter.
        if (!mutter_ || !PictureOfMutter(file)) {
            Write("Screenshot failed");
            Answer(m, path, 2, {});
            return true;
        }
        Answer(m, path, 0, {{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}});
        return true;
    }

    // The first frame of a screen cast of mutter's primary monitor, as a PNG file.
    bool PictureOfMutter(const QString& file) {
        // The steps build on each other: a screen cast session, a stream recording the monitor in
        // it, Start, then the node that mutter announces by signal. This session stands alone,
        // with no remote desktop session behind it.
        const QDBusMessage sc = Mutter(QStringLiteral("/org/gnome/Mutter/ScreenCast"), QStringLiteral("CreateSession"),
                                       {QVariantMap()}, kMutterSc, kMutterSc);
        if (sc.type() == QDBusMessage::ErrorMessage)
            return false;
        const QString session = qdbus_cast<QDBusObjectPath>(sc.arguments().value(0)).path();
        const QDBusMessage rec = Mutter(session, QStringLiteral("RecordMonitor"), {QString(), QVariantMap()}, kMutterSc);
        if (rec.type() == QDBusMessage::ErrorMessage)
            return false;
        const QString stream = qdbus_cast<QDBusObjectPath>(rec.arguments().value(0)).path();
        // Cleared and connected before Start: a node left from the last shot would pass for the
        // new one, and a signal sent during Start would be missed.
        node_ = 0;
        bus_.connect(kMutterSc, stream, kMutterSc + QStringLiteral(".Stream"), QStringLiteral("PipeWireStreamAdded"),
                     this, SLOT(OnStreamAdded(uint)));
        bool ok = Mutter(session, QStringLiteral("Start"), {}, kMutterSc).type() != QDBusMessage::ErrorMessage;
        // The signal is delivered through the event loop, so it has to run here. The timer ends
        // exec every 100 ms to look at `node_`, and 100 rounds give mutter about ten seconds; a
        // failed Start skips the wait.
        QEventLoop loop;
        QTimer limit;
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(100);
        for (int i = 0; ok && node_ == 0 && i < 100; ++i)
            loop.exec();
        ok = ok && node_ != 0;
        if (ok) {
            // num-buffers=1 makes the pipeline end by itself after one frame. Success needs all
            // three: an end within 30 seconds, exit code 0 and the file in place.
            QProcess gst;
            gst.start(QStringLiteral("gst-launch-1.0"),
                      {QStringLiteral("-q"), QStringLiteral("pipewiresrc"), QStringLiteral("path=%1").arg(node_),
                       QStringLiteral("num-buffers=1"), QStringLiteral("!"), QStringLiteral("videoconvert"),
                       QStringLiteral("!"), QStringLiteral("pngenc"), QStringLiteral("!"), QStringLiteral("filesink"),
                       QStringLiteral("location=") + file});
            ok = gst.waitForFinished(30000) && gst.exitCode() == 0 && QFile::exists(file);
            if (!ok) {
                // After a timeout gst-launch still runs, so it is killed and waited for before its
                // error output is read into the log. The cast is stopped below in either case.
                gst.kill();
                gst.waitForFinished(1000);
                Write("gst-launch-1.0: " + QString::fromLocal8Bit(gst.readAllStandardError()));
            }
        }
        (void)Mutter(session, QStringLiteral("Stop"), {}, kMutterSc);
        return ok;
    }

    // For calls that break the protocol: a D-Bus error in place of a Request, so no Response
    // follows. Returns true because the call has been answered, which lets callers write `return
    // Refuse(...)`.
    bool Refuse(const QDBusMessage& m, const QString& why) {
        Write("refused call: " + why);
        bus_.send(m.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), why));
        return true;
    }

    // Session::Step holds the last call that succeeded, and each setup step demands its exact
    // predecessor. SelectSources straight after CreateSession is thus refused, and so is a second
    // SelectDevices. A refused call leaves Step unchanged, so the client may go on with the right
    // one.
    bool Portal(const QDBusMessage& m) {
        const QString member = m.member();
        const QVariantList args = m.arguments();
        if (member == QStringLiteral("CreateSession")) {
            // CreateSession has no session yet, so its options come first; the later calls carry
            // the handle as argument 0 and their options behind it.
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            // Built like the request path: sender 1_42 with session_handle_token "s1" gives
            // .../session/1_42/s1.
            const QString handle = kPath + QStringLiteral("/session/") + Sender(m) + QLatin1Char('/') +
                                   options.value(QStringLiteral("session_handle_token")).toString();
            Write("CreateSession");
            // The method's own name is the first Step, which is what SelectDevices checks for.
            sessions_.insert(handle, Session{m.service(), member, {}, false, {}, {}, 0});
            Respond(m, options, 0, {{QStringLiteral("session_handle"), handle}});
            return true;
        }
        const QString handle = qdbus_cast<QDBusObjectPath>(args.value(0)).path();
        auto it = sessions_.find(handle);
        // A handle that belongs to another client gets the same answer as one that does not exist.
        if (it == sessions_.end() || it->Owner != m.service())
            return Refuse(m, member + " on an unknown session");
        // Refers into `sessions_`, so it must not be used once the entry is erased, as the failing
        // branches of Start do.
        Session& s = *it;
        if (member == QStringLiteral("SelectDevices")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(1));
            if (s.Step != QStringLiteral("CreateSession"))
                return Refuse(m, "SelectDevices after " + s.Step);
            // Kept without a check; whether the token is worth anything is decided in Start.
            s.RestoreToken = options.value(QStringLiteral("restore_token")).toString();
            // Mode 2 alone earns a new token at Start; 0, 1 or a missing option leave the session
            // without one.
            s.Persist = options.value(QStringLiteral("persist_mode")).toUInt() == 2;
            // Logs whether a token came, not the token, so tests can compare the line although
            // tokens are random.
            Write(QStringLiteral("SelectDevices types=%1 persist_mode=%2 restore_token=%3")
                      .arg(options.value(QStringLiteral("types")).toUInt())
                      .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                      .arg(s.RestoreToken.isEmpty() ? QStringLiteral("none") : QStringLiteral("given")));
            s.Step = member;
            Respond(m, options, 0, {});
            return true;
        }
        if (member == QStringLiteral("SelectSources")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(1));
            if (s.Step != QStringLiteral("SelectDevices"))
                return Refuse(m, "SelectSources after " + s.Step);
            // A remote desktop session keeps its permission with its devices, not here.
            if (options.contains(QStringLiteral("persist_mode")))
                return Refuse(m, "persist_mode on the sources of a remote desktop session");
            Write(QStringLiteral("SelectSources types=%1").arg(options.value(QStringLiteral("types")).toUInt()));
            s.Step = member;
            Respond(m, options, 0, {});
            return true;
        }
        if (member == QStringLiteral("Start")) {
            // Start carries the parent window as argument 1, so its options are argument 2.
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(2));
            if (s.Step != QStringLiteral("SelectSources"))
                return Refuse(m, "Start after " + s.Step);
            // A token is spent when it is used: it restores once.
            const bool restored = !s.RestoreToken.isEmpty() && granted_.remove(s.RestoreToken);
            // An empty, unknown or already spent token ends up here just the same. A valid one
            // skips the question, and with it the --refuse setting, so a restored session starts
            // even in a portal told to refuse.
            if (!restored) {
                Write("question");
                if (refuse_) {
                    Write("Start refused");
                    // A refused session is gone: the client has to begin again with CreateSession,
                    // since its handle is now unknown.
                    sessions_.erase(it);
                    Respond(m, options, 1, {});
                    return true;
                }
            }
            // Without mutter the node stays 0, which equals the session's default Node, so motions
            // on stream 0 are accepted. The size is fixed and not asked of mutter.
            StreamEntry stream{0, 1024, 768};
            if (mutter_ && !StartMutter(s, stream)) {
                Write("Start failed: mutter");
                // Erased as after a refusal, but answered with 2, so the client can tell a failure
                // from a user's no.
                sessions_.erase(it);
                Respond(m, options, 2, {});
                return true;
            }
            s.Step = member;
            QVariantMap results{{QStringLiteral("devices"), 2u}};
            // The array is marshalled by hand with the registered element type, so the variant in
            // the results has the signature a(ua{sv}).
            QDBusArgument streams;
            streams.beginArray(qMetaTypeId<StreamEntry>());
            streams << stream;
            streams.endArray();
            results.insert(QStringLiteral("streams"), QVariant::fromValue(streams));
            // The old token was spent above, so a persistent session needs a fresh one at every
            // start. It is added to `granted_` before the client learns of it and is good for one
            // later Start.
            if (s.Persist) {
                const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
                granted_.insert(token);
                results.insert(QStringLiteral("restore_token"), token);
            }
            Write(restored ? QStringLiteral("Start restored") : QStringLiteral("Start allowed"));
            Respond(m, options, 0, results);
            return true;
        }
        if (member == QStringLiteral("NotifyPointerMotionAbsolute") || member == QStringLiteral("NotifyPointerButton")) {
            // Start leaves Step at "Start" for the rest of the session, so any number of pointer
            // calls may follow.
            if (s.Step != QStringLiteral("Start"))
                return Refuse(m, member + " before Start");
            if (member == QStringLiteral("NotifyPointerMotionAbsolute")) {
                // Arguments 0 and 1 are the session and its options; the stream's node and the
                // position come after them.
                const uint node = args.value(2).toUInt();
                const double x = args.value(3).toDouble();
                const double y = args.value(4).toDouble();
                // Logged before the node is checked, so a motion on a wrong stream leaves two
                // lines: the call and its refusal.
                Write(QStringLiteral("NotifyPointerMotionAbsolute %1 %2").arg(x).arg(y));
                if (node != s.Node)
                    return Refuse(m, "motion on an unknown stream");
                if (mutter_)
                    Mutter(s.MutterRd, QStringLiteral("NotifyPointerMotionAbsolute"),
                           {s.MutterStream, x, y});
            } else {
                const int button = args.value(2).toInt();
                const uint state = args.value(3).toUInt();
                Write(QStringLiteral("NotifyPointerButton %1 %2").arg(button).arg(state));
                // The portal's state is a number and mutter's a boolean: 1 becomes true for a
                // press, 0 false for a release. The button code passes through unchanged.
                if (mutter_)
                    Mutter(s.MutterRd, QStringLiteral("NotifyPointerButton"), {button, state != 0});
            }
            bus_.send(m.createReply());
            return true;
        }
        return Refuse(m, "no method " + member);
    }

    // One blocking call to mutter, given up after five seconds. An error is logged and returned,
    // so callers check the reply's type where the result matters. By default it addresses the
    // session interface of the remote desktop service, for instance
    // org.gnome.Mutter.RemoteDesktop.Session; creating a session or reading a property needs
    // `iface` spelled out.
    QDBusMessage Mutter(const QString& path, const QString& method, const QVariantList& args,
                        const QString& service = kMutterRd, QString iface = {}) {
        if (iface.isEmpty())
            iface = service + QStringLiteral(".Session");
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, method);
        call.setArguments(args);
        const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            Write("mutter " + method + ": " + reply.errorMessage());
        return reply;
    }

    // The remote desktop and screen cast sessions of mutter that carry the portal's session
    // out, recording the primary monitor.
    bool StartMutter(Session& s, StreamEntry& stream) {
        // Fills in the session's mutter paths and the stream's node. The remote desktop session
        // comes first because the screen cast has to name its id.
        const QDBusMessage rd = Mutter(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), QStringLiteral("CreateSession"),
                                       {}, kMutterRd, kMutterRd);
        if (rd.type() == QDBusMessage::ErrorMessage)
            return false;
        s.MutterRd = qdbus_cast<QDBusObjectPath>(rd.arguments().value(0)).path();
        const QDBusMessage id = Mutter(s.MutterRd, QStringLiteral("Get"),
                                       {kMutterRd + QStringLiteral(".Session"), QStringLiteral("SessionId")},
                                       kMutterRd, QStringLiteral("org.freedesktop.DBus.Properties"));
        const QString sessionId = qdbus_cast<QDBusVariant>(id.arguments().value(0)).variant().toString();
        // The id ties the screen cast to the remote desktop session, so that absolute motions can
        // refer to the recorded stream.
        const QDBusMessage sc = Mutter(QStringLiteral("/org/gnome/Mutter/ScreenCast"), QStringLiteral("CreateSession"),
                                       {QVariantMap{{QStringLiteral("remote-desktop-session-id"), sessionId}}},
                                       kMutterSc, kMutterSc);
        if (sc.type() == QDBusMessage::ErrorMessage)
            return false;
        const QString scPath = qdbus_cast<QDBusObjectPath>(sc.arguments().value(0)).path();
        const QDBusMessage rec = Mutter(scPath, QStringLiteral("RecordMonitor"), {QString(), QVariantMap()}, kMutterSc);
        if (rec.type() == QDBusMessage::ErrorMessage)
            return false;
        s.MutterStream = qdbus_cast<QDBusObjectPath>(rec.arguments().value(0)).path();
        // Comes after RecordMonitor, so the stream exists when the session starts. Start goes to
        // the remote desktop session alone; the linked screen cast gets no Start of its own.
        if (Mutter(s.MutterRd, QStringLiteral("Start"), {}).type() == QDBusMessage::ErrorMessage)
            return false;
        // A number of the portal's own, not mutter's PipeWire node: the first is 41, then 42 and
        // so on. Session and results must hold the same one, since motion calls are checked
        // against it.
        s.Node = stream.Node = ++nodes_;
        return true;
    }

    // An unknown handle is ignored. `byDesktop` decides whether the owner is told by a Closed
    // signal; a client that closed the session itself is not.
    void EndSession(const QString& handle, bool byDesktop) {
        auto it = sessions_.find(handle);
        if (it == sessions_.end())
            return;
        // The path is empty for a session that never reached Start, and then mutter has nothing to
        // stop.
        if (mutter_ && !it->MutterRd.isEmpty())
            (void)Mutter(it->MutterRd, QStringLiteral("Stop"), {});
        if (byDesktop) {
            // Built before the erase below, since it needs the owner's name from the entry.
            QDBusMessage closed = QDBusMessage::createTargetedSignal(
                it->Owner, handle, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
            closed << QVariantMap();
            bus_.send(closed);
        }
        sessions_.erase(it);
    }

    void CloseAll() {
        Write("desktop closes the sessions");
        // A copy of the keys, because EndSession removes entries from the map while the loop runs.
        const QStringList handles = sessions_.keys();
        for (const QString& h : handles)
            EndSession(h, true);
    }

    QDBusConnection bus_;
    QFile log_;
    // Answers the question with no; it does not touch sessions restored by a token.
    const bool refuse_;
    // False with --no-mutter: the portal then logs and answers pointer calls without carrying them
    // out, and screenshots fail.
    const bool mutter_;
    QMap<QString, Session> sessions_;
    int shots_ = 0;
    QSet<QString> granted_; // the restore tokens handed out and not yet spent
    // Raised before use, so the first stream gets 41 and no mutter-backed stream shares the 0 of a
    // session without mutter.
    uint nodes_ = 40;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Has to come before the first Start, which marshals stream entries into its results.
    qDBusRegisterMetaType<StreamEntry>();
    const QStringList args = app.arguments();
    const int logAt = args.indexOf(QStringLiteral("--log"));
    // --log must be there with a value behind it; as the last argument it has none and the usage
    // is printed, with exit code 2.
    if (logAt < 0 || logAt + 1 >= args.size()) {
        std::fputs("usage: brivanta_test_portal --log FILE [--refuse] [--no-mutter]\n", stderr);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    TestPortal portal(bus, args.at(logAt + 1), args.contains(QStringLiteral("--refuse")),
                      !args.contains(QStringLiteral("--no-mutter")));
    // SubPath brings calls on the session paths below the portal's path to the same object. The
    // service name is taken last, so a client that waits for the name finds both objects in place.
    // It fails when another portal already owns the name on this bus.
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerVirtualObject(QStringLiteral("/org/brivanta/TestPortal"), &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fputs("cannot take the portal's name on the session bus\n", stderr);
        return 1;
    }
    return app.exec();
}

#include "TestPortalService.moc"
