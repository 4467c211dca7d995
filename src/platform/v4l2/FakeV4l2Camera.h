// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/v4l2/V4l2Ioctl.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brivanta {

/// One control of a fake camera, as `v4l2-ctl --list-ctrls-menus` shows it.
struct FakeV4l2Control {
    std::uint32_t Id = 0;  ///< the V4L2 control id (the listing's hex column)
    std::string Name;      ///< the listing's name ("auto_exposure"), for messages only
    std::string Type;      ///< "int", "bool", "menu", "intmenu", "button", "int64", …
    std::int64_t Minimum = 0;
    std::int64_t Maximum = 0;
    std::int64_t Step = 0;
    std::int64_t Default = 0;
    std::int64_t Value = 0;
    /// The listing's flags: "inactive", "read-only", "write-only", "grabbed", "disabled", …
    std::set<std::string> Flags;
    /// Menu index → its text (for "intmenu" the number as text).
    std::map<std::int64_t, std::string> Menu;
};

/// One frame size of a fake camera's format, with its frame intervals (seconds per frame).
struct FakeV4l2Size {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Intervals;
};

/// One pixel format, as `v4l2-ctl --list-formats-ext` shows it.
struct FakeV4l2Format {
    std::string FourCC;      ///< "YUYV"
    std::string Description; ///< "YUYV 4:2:2"
    bool Compressed = false;
    std::vector<FakeV4l2Size> Sizes;
};

/// A V4L2 camera for tests, behind an IoctlCall: it answers VIDIOC_QUERYCAP,
/// VIDIOC_QUERY_EXT_CTRL (also the NEXT_CTRL walk), VIDIOC_QUERYCTRL, VIDIOC_QUERYMENU,
/// VIDIOC_G_CTRL, VIDIOC_S_CTRL, VIDIOC_ENUM_FMT, VIDIOC_ENUM_FRAMESIZES and
/// VIDIOC_ENUM_FRAMEINTERVALS the way the V4L2 control framework and uvcvideo do:
///
/// - an unknown id or menu index is EINVAL; a set of a read-only control EACCES, of a
///   grabbed one EBUSY;
/// - an integer is clamped to its range and rounded to its step, a boolean becomes 0 or 1, a
///   menu value outside the menu is EINVAL;
/// - the auto controls switch their partner's "inactive" flag as uvcvideo does (exposure time
///   is active only in manual exposure, white balance temperature and focus only while their
///   auto control is off, gain only while auto gain is off).
class FakeV4l2Camera {
public:
    std::string Driver = "uvcvideo";
    std::string Card = "Fake Camera";
    std::string BusInfo = "usb-0000:00:14.0-1";
    std::vector<FakeV4l2Control> Controls;
    std::vector<FakeV4l2Format> Formats;

    /// False: a driver from before VIDIOC_QUERY_EXT_CTRL, which answers it with ENOTTY.
    bool ExtendedQueries = true;
    /// True: setting an inactive control fails with EACCES (newer uvcvideo); false: the value
    /// is stored and has no effect (older kernels).
    bool RefuseInactive = false;
    /// Control id → error number that every VIDIOC_S_CTRL of it fails with (EBUSY, EIO …).
    std::map<std::uint32_t, int> FailSet;
    /// Control id → a value the camera itself keeps to (firmware that rounds further than
    /// its reported step): the set succeeds, the value read back is this one.
    std::map<std::uint32_t, std::int64_t> Sticky;
    /// True: every call fails with ENODEV, as after an unplug.
    bool Gone = false;

    /// Every successful VIDIOC_S_CTRL, in order: id and the value stored.
    std::vector<std::pair<std::uint32_t, std::int64_t>> Sets;

    /// The camera behind an ioctl seam; the camera must outlive every copy.
    [[nodiscard]] IoctlCall Ioctl();

    /// The control with `id`, or null.
    FakeV4l2Control* Find(std::uint32_t id);

    /// The value of the control with `id` (0 when there is none).
    [[nodiscard]] std::int64_t ValueOf(std::uint32_t id);

private:
    int Call(unsigned long request, void* argument);
    int SetControl(std::uint32_t id, std::int32_t& value);
    void FollowAutoControls();
};

} // namespace brivanta
