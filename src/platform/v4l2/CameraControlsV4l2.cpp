// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/v4l2/CameraControlsV4l2.h"

#include "platform/Log.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace brivanta {
namespace {

// Reads and sets a camera's controls by turning each program control id into a V4L2 id and passing
// request structs through the ioctl_ callable. Query gathers a control's type, range, flags and
// menu from the driver, and List collects what Query finds for each known id. Get and Set exchange
// plain values, and Set ends with a Get so that its result is what the camera reports afterwards.
// Failures arrive as negative errno values: Get and Set turn them into a CameraControlProblem,
// Query into an empty result.
std::int32_t ToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Takes the positive errno, so callers pass -rc. EINVAL, EIO and other unlisted errors come out as
// Refused.
CameraControlProblem ProblemOf(int err) {
    switch (err) {
    case EBUSY:
        return CameraControlProblem::Busy;
    case EACCES:
    case EPERM:
        return CameraControlProblem::Denied;
    case ENODEV:
    case ENXIO:
        return CameraControlProblem::Gone;
    default:
        return CameraControlProblem::Refused;
    }
}

// V4L2 names sit in fixed arrays. strnlen stops at the terminator or at `size`, so a name that
// fills its array is not read past the end.
std::string NameOf(const char* name, std::size_t size) {
    return std::string(name, ::strnlen(name, size));
}

} // namespace

std::uint32_t V4l2ControlId(CameraControlId id) noexcept {
    switch (id) {
    case CameraControlId::AutoExposure:
        return V4L2_CID_EXPOSURE_AUTO;
    case CameraControlId::ExposureTime:
        return V4L2_CID_EXPOSURE_ABSOLUTE;
    case CameraControlId::Exposure:
        return V4L2_CID_EXPOSURE;
    case CameraControlId::AutoGain:
        return V4L2_CID_AUTOGAIN;
    case CameraControlId::Gain:
        return V4L2_CID_GAIN;
    case CameraControlId::AutoWhiteBalance:
        return V4L2_CID_AUTO_WHITE_BALANCE;
    case CameraControlId::WhiteBalanceTemperature:
        return V4L2_CID_WHITE_BALANCE_TEMPERATURE;
    case CameraControlId::BacklightCompensation:
        return V4L2_CID_BACKLIGHT_COMPENSATION;
    case CameraControlId::Brightness:
        return V4L2_CID_BRIGHTNESS;
    case CameraControlId::PowerLineFrequency:
        return V4L2_CID_POWER_LINE_FREQUENCY;
    case CameraControlId::AutoFocus:
        return V4L2_CID_FOCUS_AUTO;
    case CameraControlId::Focus:
        return V4L2_CID_FOCUS_ABSOLUTE;
    }
    return 0;
}

std::unique_ptr<CameraControls> CameraControlsV4l2::Open(const std::string& node) {
    int err = 0;
    IoctlCall ioctl = OpenV4l2Node(node, &err);
    if (!ioctl) {
        Log(logcat::Platform,
            "camera controls: cannot open " + node + ": " + std::strerror(err));
        return nullptr;
    }
    return std::make_unique<CameraControlsV4l2>(std::move(ioctl));
}

std::optional<CameraControlInfo> CameraControlsV4l2::Query(CameraControlId id) {
    const std::uint32_t cid = V4l2ControlId(id);
    CameraControlInfo info;
    info.Id = id;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    int rc = -ENOTTY;
    if (extendedQuery_) {
        v4l2_query_ext_ctrl q{};
        q.id = cid;
        rc = ioctl_(VIDIOC_QUERY_EXT_CTRL, &q);
        if (rc == 0) {
            type = q.type;
            flags = q.flags;
            info.DriverName = NameOf(q.name, sizeof q.name);
            info.Minimum = ToInt32(q.minimum);
            info.Maximum = ToInt32(q.maximum);
            // The driver's step is unsigned 64-bit, so only its upper end needs a limit. ToInt32
            // takes a signed value and would see a huge step as negative.
            info.Step = static_cast<std::int32_t>(std::min<std::uint64_t>(
                q.step, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
            info.Default = ToInt32(q.default_value);
        } else if (rc == -ENOTTY) {
            // Drivers from before the extended query (kernels before 3.17) answer only the old one.
            extendedQuery_ = false;
        }
    }
    // Not an else branch: the call that has just met ENOTTY falls through to the old query and
    // still returns the control. Later calls come straight here.
    if (!extendedQuery_) {
        v4l2_queryctrl q{};
        q.id = cid;
        rc = ioctl_(VIDIOC_QUERYCTRL, &q);
        if (rc == 0) {
            type = q.type;
            flags = q.flags;
            info.DriverName = NameOf(reinterpret_cast<const char*>(q.name), sizeof q.name);
            info.Minimum = q.minimum;
            info.Maximum = q.maximum;
            info.Step = q.step;
            info.Default = q.default_value;
        }
    }
    // A failed query gives an empty result whatever its errno, so callers cannot tell an unknown
    // control from a failed device here.
    if (rc != 0 || (flags & V4L2_CTRL_FLAG_DISABLED) != 0)
        return std::nullopt;
    switch (type) {
    case V4L2_CTRL_TYPE_INTEGER:
        info.Kind = CameraControlKind::Integer;
        break;
    case V4L2_CTRL_TYPE_BOOLEAN:
        info.Kind = CameraControlKind::Boolean;
        break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
        info.Kind = CameraControlKind::Menu;
        break;
    default:
        return std::nullopt;
    }
    // A reported step of 0 becomes 1, so users of Step can divide by it.
    info.Step = std::max(info.Step, 1);
    info.Inactive = (flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
    info.ReadOnly = (flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
    info.Busy = (flags & V4L2_CTRL_FLAG_GRABBED) != 0;
    if (info.Kind == CameraControlKind::Menu) {
        // A menu may leave out values in its range (uvcvideo's auto exposure offers 1 and 3
        // on most webcams): the driver refuses those indices.
        for (std::int64_t i = info.Minimum; i <= info.Maximum && i - info.Minimum < 64; ++i) {
            // The index is 64-bit, so the loop also ends when Maximum is the largest int32, and it
            // asks for at most 64 entries. With a range of 0 to 3 and indices 0 and 2 refused,
            // Menu holds the values 1 and 3.
            v4l2_querymenu m{};
            m.id = cid;
            m.index = static_cast<std::uint32_t>(i);
            if (ioctl_(VIDIOC_QUERYMENU, &m) != 0)
                continue;
            CameraMenuItem item;
            item.Value = static_cast<std::int32_t>(i);
            // An integer menu carries a number in `m.value`, which shares its storage with
            // `m.name`, so the type decides which one may be read.
            item.Name = type == V4L2_CTRL_TYPE_INTEGER_MENU
                            ? std::to_string(static_cast<long long>(m.value))
                            : NameOf(reinterpret_cast<const char*>(m.name), sizeof m.name);
            info.Menu.push_back(std::move(item));
        }
    }
    return info;
}

std::vector<CameraControlInfo> CameraControlsV4l2::List() {
    std::vector<CameraControlInfo> controls;
    for (const CameraControlId id : kAllCameraControls)
        if (std::optional<CameraControlInfo> info = Query(id))
            controls.push_back(std::move(*info));
    return controls;
}

CameraControlValue CameraControlsV4l2::Get(CameraControlId id) {
    v4l2_control c{};
    c.id = V4l2ControlId(id);
    const int rc = ioctl_(VIDIOC_G_CTRL, &c);
    // Reading sends no value that could be wrong, so EINVAL is taken as an absent control. In Set
    // the same error may mean a bad value and stays Refused.
    if (rc == -EINVAL)
        return CameraControlValue::Failed(CameraControlProblem::Missing, EINVAL);
    if (rc != 0)
        return CameraControlValue::Failed(ProblemOf(-rc), -rc);
    return CameraControlValue::Of(c.value);
}

CameraControlValue CameraControlsV4l2::Set(CameraControlId id, std::int32_t value) {
    v4l2_control c{};
    c.id = V4l2ControlId(id);
    c.value = value;
    const int rc = ioctl_(VIDIOC_S_CTRL, &c);
    if (rc != 0)
        return CameraControlValue::Failed(ProblemOf(-rc), -rc);
    // The driver's value after clamping and rounding; a camera that rounds further on its
    // own shows it only when read back.
    CameraControlValue after = Get(id);
    return after.Ok() ? after : CameraControlValue::Of(c.value);
}

} // namespace brivanta
