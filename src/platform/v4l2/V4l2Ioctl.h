// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace brivanta {

/// One ioctl on an open V4L2 node: the request number and its argument, as ioctl(2) takes
/// them. Returns 0 on success or the negative error number (-EINVAL), never -1 with errno.
///
/// Everything that talks to a V4L2 node goes through one of these, so that a test can put a
/// fake camera behind it (FakeV4l2Camera) that answers as a real driver does.
using IoctlCall = std::function<int(unsigned long request, void* argument)>;

/// Opens a V4L2 node for controls and enumeration (read-write when allowed, else read-only;
/// never blocking) and returns a call bound to it. The node stays open as long as a copy of
/// the call lives. Empty when the node cannot be opened; `error` (if given) gets the errno.
[[nodiscard]] IoctlCall OpenV4l2Node(const std::string& node, int* error = nullptr);

} // namespace brivanta
