// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/v4l2/CameraControlsSocket.h"

#include "platform/Log.h"
#include "platform/v4l2/CameraControlsV4l2.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brivanta {
namespace {

// Speaks a line-based text protocol over a Unix stream socket to list, read and set camera
// controls. Get, Set and List build a request, Ask sends it and collects the reply, and ValueOf or
// ParseControl turns the text into values. Bytes received beyond the current line wait in pending_
// for later. Once a send or a reply fails, Ask closes the socket and sets fd_ to -1; from then on
// each request fails at once, and Get and Set report Gone.
std::string Hex(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

// Accepts decimal, or hexadecimal after "0x", and only if the whole text is used up: "0x10" gives
// 16, while "12a", "0x" and an empty text give nothing.
std::optional<std::int64_t> Number(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

// Must know the same names as ErrnoOf, because ValueOf puts both results into one failure. An
// unknown name becomes Refused here and EINVAL there.
CameraControlProblem ProblemOf(std::string_view name) {
    if (name == "EBUSY")
        return CameraControlProblem::Busy;
    if (name == "EACCES" || name == "EPERM")
        return CameraControlProblem::Denied;
    if (name == "ENODEV")
        return CameraControlProblem::Gone;
    return CameraControlProblem::Refused;
}

// EACCES and EPERM stay apart here, though ProblemOf reports both as Denied.
int ErrnoOf(std::string_view name) {
    if (name == "EBUSY")
        return EBUSY;
    if (name == "EACCES")
        return EACCES;
    if (name == "EPERM")
        return EPERM;
    if (name == "ENODEV")
        return ENODEV;
    return EINVAL;
}

/// One "control ..." line of a list reply, for the control `id`; empty when it is not one.
std::optional<CameraControlInfo> ParseControl(const std::string& line, CameraControlId id) {
    // The fields are split at blanks, so their order counts and each must be a single word. The
    // current value is read only to reach the flags behind it. The menu may be absent; it then
    // stays empty and adds no entries.
    std::istringstream in(line);
    std::string word, idText, name, type, flags, menu;
    std::int64_t minimum = 0, maximum = 0, step = 0, def = 0, value = 0;
    if (!(in >> word >> idText >> name >> type >> minimum >> maximum >> step >> def >> value >>
          flags) ||
        word != "control")
        return std::nullopt;
    in >> menu;
    const auto number = Number(idText);
    if (!number || *number != V4l2ControlId(id))
        return std::nullopt;
    CameraControlInfo info;
    info.Id = id;
    info.DriverName = name;
    info.Kind = type == "menu"   ? CameraControlKind::Menu
                : type == "bool" ? CameraControlKind::Boolean
                                 : CameraControlKind::Integer;
    info.Minimum = static_cast<std::int32_t>(minimum);
    info.Maximum = static_cast<std::int32_t>(maximum);
    // A reported step of 0 or less becomes 1.
    info.Step = static_cast<std::int32_t>(std::max<std::int64_t>(1, step));
    info.Default = static_cast<std::int32_t>(def);
    info.Inactive = flags.find("inactive") != std::string::npos;
    info.ReadOnly = flags.find("read-only") != std::string::npos;
    // "1,3" gives two entries, 1 and 3, each with its number as its text; items that are not
    // numbers are left out.
    std::istringstream items(menu);
    for (std::string item; std::getline(items, item, ',');)
        if (const auto v = Number(item))
            info.Menu.push_back({static_cast<std::int32_t>(*v), item});
    return info;
}

} // namespace

std::unique_ptr<CameraControls> CameraControlsSocket::Connect(const std::string& path,
                                                              std::chrono::milliseconds limit) {
    sockaddr_un address{};
    // The path must leave room for the closing zero byte, which the memcpy below copies along with
    // it.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        Log(logcat::Platform, "camera controls: the control socket's path is empty or too long");
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Log(logcat::Platform,
            "camera controls: nothing answers on " + path + ": " + std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CameraControls>(new CameraControlsSocket(fd, limit));
}

CameraControlsSocket::~CameraControlsSocket() {
    ::close(fd_);
}

std::optional<std::string> CameraControlsSocket::Ask(const std::string& request, bool untilEnd) {
    if (fd_ < 0)
        return std::nullopt;
    const std::string line = request + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the program. A partly sent line counts as failed too, since the next request would be joined
    // to its remains.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        ::close(fd_);
        fd_ = -1;
        return std::nullopt;
    }
    // One deadline covers the whole reply: with a limit of 500 ms, a chunk that arrives after 400
    // ms leaves 100 ms for the rest.
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    std::string reply;
    for (;;) {
        // Complete lines are used up before more is received. With "ok 5\nok" pending, a
        // single-line request returns "ok 5" and "ok" stays. With untilEnd the lines are gathered
        // up to "end", which is not part of the result.
        for (std::size_t newline; (newline = pending_.find('\n')) != std::string::npos;) {
            const std::string got = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            if (!untilEnd)
                return got;
            if (got == "end")
                return reply;
            reply += got + "\n";
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        char chunk[4096];
        // poll takes a negative time as waiting without limit, so it is called only while time is
        // left. Timeout, error and a peer that closed (0 bytes) all end up as n <= 0.
        const ssize_t n = left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0
                              ? ::recv(fd_, chunk, sizeof chunk, 0)
                              : -1;
        if (n <= 0) {
            // Late or gone: a reply that comes after the limit would be taken for the next
            // request's, so the connection is given up.
            ::close(fd_);
            fd_ = -1;
            pending_.clear();
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::vector<CameraControlInfo> CameraControlsSocket::List() {
    std::vector<CameraControlInfo> all;
    const auto reply = Ask("list", true);
    if (!reply)
        return all;
    // The result follows the order of kAllCameraControls, not that of the reply, and takes the
    // first line that fits each control. Controls without such a line are left out.
    for (CameraControlId id : kAllCameraControls) {
        std::istringstream lines(*reply);
        for (std::string line; std::getline(lines, line);)
            if (auto info = ParseControl(line, id)) {
                all.push_back(std::move(*info));
                break;
            }
    }
    return all;
}

// Asks for the complete list each time, so a call costs as much as List. A lost connection and an
// absent control both give an empty result.
std::optional<CameraControlInfo> CameraControlsSocket::Query(CameraControlId id) {
    for (CameraControlInfo& info : List())
        if (info.Id == id)
            return std::move(info);
    return std::nullopt;
}

CameraControlValue CameraControlsSocket::ValueOf(const std::optional<std::string>& reply) const {
    if (!reply)
        return CameraControlValue::Failed(CameraControlProblem::Gone, ENODEV);
    // "ok 12" gives 12 and "error EBUSY" gives Busy with EBUSY. Any other text, including "ok"
    // without a proper number, counts as EINVAL and so as Refused. No reply at all means Gone.
    if (reply->rfind("ok ", 0) == 0)
        if (const auto v = Number(std::string_view(*reply).substr(3)))
            return CameraControlValue::Of(static_cast<std::int32_t>(*v));
    const std::string_view name =
        reply->rfind("error ", 0) == 0 ? std::string_view(*reply).substr(6) : "EINVAL";
    return CameraControlValue::Failed(ProblemOf(name), ErrnoOf(name));
}

CameraControlValue CameraControlsSocket::Get(CameraControlId id) {
    CameraControlValue v = ValueOf(Ask("get " + Hex(V4l2ControlId(id)), false));
    // The camera answers EINVAL for a control it does not have.
    if (v.Problem == CameraControlProblem::Refused)
        v.Problem = CameraControlProblem::Missing;
    return v;
}

// A refusal stays Refused here, unlike in Get, which reports it as Missing.
CameraControlValue CameraControlsSocket::Set(CameraControlId id, std::int32_t value) {
    return ValueOf(Ask("set " + Hex(V4l2ControlId(id)) + " " + std::to_string(value), false));
}

} // namespace brivanta
