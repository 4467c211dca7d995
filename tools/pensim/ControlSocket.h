// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brivanta::pensim {

/// A Unix stream socket on which the simulated camera takes control requests, one line each,
/// and answers each with one line (several for "list"), as `answer` says. Served on a thread
/// of its own, as a camera's controls answer while its frames wait for a reader; `answer` is
/// called there. A client that sends half a line delays nobody else.
class ControlSocket {
public:
    using Answerer = std::function<std::string(std::string_view request)>;

    /// Listens on `path` (mode 0600). A stale socket left there by an earlier run is replaced;
    /// any other file is not touched and the socket is refused. Null with the reason in
    /// `error`.
    [[nodiscard]] static std::unique_ptr<ControlSocket> Listen(const std::string& path,
                                                               Answerer answer, std::string& error);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    /// Takes new clients and answers every complete request line that has arrived, without
    /// waiting (for a caller that polls instead of running the thread).
    void Serve();

    /// Serves on a thread of its own until destruction.
    void Start();

private:
    struct Client {
        int fd = -1;
        std::string pending;
    };
    ControlSocket(int fd, std::string path, Answerer answer)
        : fd_(fd), path_(std::move(path)), answer_(std::move(answer)) {}
    bool ServeClient(Client& c);

    void Run();

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::string path_;
    Answerer answer_;
    std::vector<Client> clients_;
};

} // namespace brivanta::pensim
