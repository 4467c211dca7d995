// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/v4l2/V4l2Ioctl.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace brivanta {
namespace {

// Opens a V4L2 device node and wraps its descriptor in a callable that issues ioctls and returns 0
// or a negative errno.
struct OpenNode {
    explicit OpenNode(int f) : fd(f) {}
    ~OpenNode() { ::close(fd); }
    OpenNode(const OpenNode&) = delete;
    OpenNode& operator=(const OpenNode&) = delete;
    int fd;
};

} // namespace

IoctlCall OpenV4l2Node(const std::string& node, int* error) {
    int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A node the user may only read still lists its controls and formats.
    if (fd < 0 && errno == EACCES)
        fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr)
            *error = errno;
        return {};
    }
    // Copies of the returned callable share this one descriptor, which is closed when the last
    // copy goes.
    auto open = std::make_shared<OpenNode>(fd);
    return [open](unsigned long request, void* argument) {
        int rc;
        // A signal can interrupt an ioctl, so EINTR repeats the request instead of reaching the
        // caller.
        do {
            rc = ::ioctl(open->fd, request, argument);
        } while (rc < 0 && errno == EINTR);
        return rc < 0 ? -errno : 0;
    };
}

} // namespace brivanta
