// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/ControlSocket.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brivanta::pensim {

namespace {

// A request longer than this is no request of the protocol: the client is dropped.
constexpr std::size_t MaxLine = 4096;
// Further connections are accepted and closed at once; left waiting, they would keep the listening
// socket readable and poll would return without pause.
constexpr std::size_t MaxClients = 8;

// Sends the whole text across partial sends. The client sockets do not block, so a client whose
// buffer is full fails with EAGAIN and is dropped instead of holding up the others. MSG_NOSIGNAL
// turns a vanished client into an error return, not a SIGPIPE.
bool SendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::unique_ptr<ControlSocket> ControlSocket::Listen(const std::string& path, Answerer answer,
                                                     std::string& error) {
    sockaddr_un address{};
    // The path must leave room for its terminating zero, which is copied along with it below.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "the control socket's path is empty or too long";
        return nullptr;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as something other than a socket and
    // is refused.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket; not replacing it";
            return nullptr;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Only this user may steer the camera.
    const mode_t old = ::umask(0177);
    // bind creates the socket file, so the mask must be in force here. It belongs to the whole
    // process and is therefore restored straight afterwards.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 4) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ControlSocket>(new ControlSocket(fd, path, std::move(answer)));
}

ControlSocket::~ControlSocket() {
    // The thread uses the client list, the descriptors and the answerer, so it is woken and joined
    // before anything is closed. Without a running thread there is no pipe to close.
    if (thread_.joinable()) {
        const char stop = 's';
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    for (Client& c : clients_) {
        ::close(c.fd);
    }
    ::close(fd_);
    ::unlink(path_.c_str());
}

void ControlSocket::Start() {
    // A second call does nothing. If the pipe cannot be made, no thread runs and Serve can still
    // be called directly.
    if (thread_.joinable() || ::pipe2(wake_, O_CLOEXEC) != 0) {
        return;
    }
    // The stop signals must reach the frame loop's blocked write, not this thread.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    // A new thread inherits its creator's signal mask. Blocking before the thread exists leaves no
    // moment in which it could take a stop signal; the caller's own mask is put back afterwards.
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    thread_ = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void ControlSocket::Run() {
    for (;;) {
        // Rebuilt on each pass because Serve adds and removes clients.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
        for (const Client& c : clients_) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        // After EINTR the loop goes on to Serve, which finds nothing to do and returns, since its
        // sockets do not block.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        Serve();
    }
}

void ControlSocket::Serve() {
    for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            break;
        }
        if (clients_.size() >= MaxClients) {
            ::close(client);
            continue;
        }
        clients_.push_back({client, {}});
    }
    // The index advances only past a client that stays; erasing one moves the next into the same
    // place.
    for (std::size_t i = 0; i < clients_.size();) {
        if (ServeClient(clients_[i])) {
            ++i;
        } else {
            ::close(clients_[i].fd);
            clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Reads all that has arrived, then answers the complete lines in order. False tells Serve to close
// the client.
bool ControlSocket::ServeClient(Client& c) {
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            c.pending.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        return false; // closed or failed
    }
    // A pending text of "a\nb\nhal" gives two answers and keeps "hal" until the rest of that line
    // arrives.
    for (std::size_t newline; (newline = c.pending.find('\n')) != std::string::npos;) {
        const std::string line = c.pending.substr(0, newline);
        c.pending.erase(0, newline + 1);
        if (!SendAll(c.fd, answer_(line) + "\n")) {
            return false;
        }
    }
    // Only the unfinished rest is measured, so many short requests arriving together do not count
    // against the limit.
    return c.pending.size() <= MaxLine;
}

} // namespace brivanta::pensim
