// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/v4l2/FakeV4l2Camera.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brivanta {
namespace {

// Imitates a V4L2 camera in memory by answering ioctl requests from the public lists and switches
// of FakeV4l2Camera. The callable from Ioctl leads to Call, which picks the request, reads the
// caller's struct and fills it from Controls or Formats. A VIDIOC_S_CTRL goes on to SetControl,
// which checks and adjusts the value, stores it, logs it in Sets and then lets FollowAutoControls
// update the "inactive" flags. Later queries and reads see those changes, since they all work on
// the same Controls. Results are 0 or a negative errno.
template <std::size_t N> void Copy(__u8 (&to)[N], const std::string& from) {
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}
// The char twin of the template above, needed because `v4l2_query_ext_ctrl` declares its name as
// char and the other structs use __u8. Zeroing first and copying at most N - 1 bytes keeps a
// terminator: in a 32-byte field a 40-character name keeps 31.
template <std::size_t N> void Copy(char (&to)[N], const std::string& from) {
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

// Text that matches no case falls through to U32, a type that CameraControlsV4l2::Query reports as
// missing.
std::uint32_t TypeOf(const std::string& type) {
    if (type == "int")
        return V4L2_CTRL_TYPE_INTEGER;
    if (type == "bool")
        return V4L2_CTRL_TYPE_BOOLEAN;
    if (type == "menu")
        return V4L2_CTRL_TYPE_MENU;
    if (type == "intmenu")
        return V4L2_CTRL_TYPE_INTEGER_MENU;
    if (type == "button")
        return V4L2_CTRL_TYPE_BUTTON;
    if (type == "int64")
        return V4L2_CTRL_TYPE_INTEGER64;
    if (type == "bitmask")
        return V4L2_CTRL_TYPE_BITMASK;
    if (type == "str")
        return V4L2_CTRL_TYPE_STRING;
    return V4L2_CTRL_TYPE_U32;
}

// Flag texts that are not in the table are ignored.
std::uint32_t FlagsOf(const FakeV4l2Control& c) {
    static const std::pair<const char*, std::uint32_t> table[] = {
        {"disabled", V4L2_CTRL_FLAG_DISABLED},     {"grabbed", V4L2_CTRL_FLAG_GRABBED},
        {"read-only", V4L2_CTRL_FLAG_READ_ONLY},   {"update", V4L2_CTRL_FLAG_UPDATE},
        {"inactive", V4L2_CTRL_FLAG_INACTIVE},     {"slider", V4L2_CTRL_FLAG_SLIDER},
        {"write-only", V4L2_CTRL_FLAG_WRITE_ONLY}, {"volatile", V4L2_CTRL_FLAG_VOLATILE},
        {"execute-on-write", V4L2_CTRL_FLAG_EXECUTE_ON_WRITE},
    };
    std::uint32_t flags = 0;
    for (const auto& [name, bit] : table)
        if (c.Flags.count(name) != 0)
            flags |= bit;
    return flags;
}

bool IsMenu(const FakeV4l2Control& c) { return c.Type == "menu" || c.Type == "intmenu"; }

// The auto control, the control it governs, and the auto control's value that makes the
// governed one active.
struct Partner {
    std::uint32_t master;
    std::uint32_t slave;
    std::int64_t manual;
};
// Each auto control has a single value that frees its partner. Exposure time is active only at
// V4L2_EXPOSURE_MANUAL (1), so aperture priority (3) leaves it inactive, while the other pairs
// need 0.
constexpr Partner kPartners[] = {
    {V4L2_CID_EXPOSURE_AUTO, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_EXPOSURE_MANUAL},
    {V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CID_WHITE_BALANCE_TEMPERATURE, 0},
    {V4L2_CID_FOCUS_AUTO, V4L2_CID_FOCUS_ABSOLUTE, 0},
    {V4L2_CID_AUTOGAIN, V4L2_CID_GAIN, 0},
};

} // namespace

// The callable holds a pointer to this object, so changes to the public fields take effect from
// the next call.
IoctlCall FakeV4l2Camera::Ioctl() {
    return [this](unsigned long request, void* argument) { return Call(request, argument); };
}

// With duplicate ids the first entry wins. The pointer aims into the Controls vector, so adding or
// removing controls can invalidate it.
FakeV4l2Control* FakeV4l2Camera::Find(std::uint32_t id) {
    for (FakeV4l2Control& c : Controls)
        if (c.Id == id)
            return &c;
    return nullptr;
}

std::int64_t FakeV4l2Camera::ValueOf(std::uint32_t id) {
    const FakeV4l2Control* c = Find(id);
    return c != nullptr ? c->Value : 0;
}

// Goes through all pairs after each successful set. Before the first set, the flags stay as they
// were put into Controls. A pair with either control absent is skipped.
void FakeV4l2Camera::FollowAutoControls() {
    for (const Partner& p : kPartners) {
        const FakeV4l2Control* master = Find(p.master);
        FakeV4l2Control* slave = Find(p.slave);
        if (master == nullptr || slave == nullptr)
            continue;
        if (master->Value == p.manual)
            slave->Flags.erase("inactive");
        else
            slave->Flags.insert("inactive");
    }
}

// `value` goes both ways: it brings the requested value and, on success, returns the stored one. A
// failure leaves it, the control and Sets unchanged.
int FakeV4l2Camera::SetControl(std::uint32_t id, std::int32_t& value) {
    FakeV4l2Control* c = Find(id);
    if (c == nullptr || c->Flags.count("disabled") != 0)
        return -EINVAL;
    if (c->Flags.count("read-only") != 0)
        return -EACCES;
    if (c->Flags.count("grabbed") != 0)
        return -EBUSY;
    // Checked after the control's own flags, so a read-only control answers EACCES even when
    // FailSet names another error for it.
    if (const auto f = FailSet.find(id); f != FailSet.end())
        return -f->second;
    if (RefuseInactive && c->Flags.count("inactive") != 0)
        return -EACCES;
    std::int64_t v = value;
    if (c->Type == "bool") {
        v = v != 0 ? 1 : 0;
    } else if (IsMenu(*c)) {
        // Being inside the range is not enough, since a menu may have gaps: with entries 1 and 3,
        // the value 2 is refused.
        if (v < c->Minimum || v > c->Maximum || c->Menu.count(v) == 0)
            return -EINVAL;
    } else if (c->Type == "int") {
        // The control framework's rounding: clamp, then to the nearest step from the minimum.
        const std::int64_t step = std::max<std::int64_t>(c->Step, 1);
        v = std::clamp(v, c->Minimum, c->Maximum);
        // Adding half a step before the integer division rounds to the nearest step. For 0 to 255
        // in steps of 10, 254 becomes 250, but 255 becomes 260, which is past the maximum and
        // drops back to 250.
        v = c->Minimum + (v - c->Minimum + step / 2) / step * step;
        if (v > c->Maximum)
            v -= step;
    } else {
        // Controls of other types, such as buttons and strings, can be queried but not set.
        return -EINVAL;
    }
    // Replaces the value only after the checks above, so an invalid request still fails. The
    // replacement itself is not clamped or rounded, and it is what gets stored, returned and
    // logged.
    if (const auto s = Sticky.find(id); s != Sticky.end())
        v = s->second;
    c->Value = v;
    value = static_cast<std::int32_t>(v);
    Sets.emplace_back(id, v);
    FollowAutoControls();
    return 0;
}

int FakeV4l2Camera::Call(unsigned long request, void* argument) {
    if (Gone)
        return -ENODEV;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& cap = *static_cast<v4l2_capability*>(argument);
        cap = {};
        Copy(cap.driver, Driver);
        Copy(cap.card, Card);
        Copy(cap.bus_info, BusInfo);
        // `capabilities` describes the whole device, including its metadata node, while
        // `device_caps` covers just this video node.
        cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                           V4L2_CAP_DEVICE_CAPS;
        cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    case VIDIOC_QUERY_EXT_CTRL: {
        if (!ExtendedQueries)
            return -ENOTTY;
        auto& q = *static_cast<v4l2_query_ext_ctrl*>(argument);
        const FakeV4l2Control* c = nullptr;
        if ((q.id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0) {
            // Finds the smallest id above the given one, so Controls need not be sorted: with ids
            // 30, 10 and 20, asking after 10 gives 20. Past the last id nothing is found, and
            // EINVAL ends the walk.
            const std::uint32_t after = q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
            for (const FakeV4l2Control& each : Controls)
                if (each.Id > after && (c == nullptr || each.Id < c->Id))
                    c = &each;
        } else {
            c = Find(q.id);
        }
        if (c == nullptr)
            return -EINVAL;
        q = {};
        q.id = c->Id;
        q.type = TypeOf(c->Type);
        Copy(q.name, c->Name);
        q.minimum = c->Minimum;
        q.maximum = c->Maximum;
        q.step = static_cast<__u64>(IsMenu(*c) ? 1 : c->Step);
        q.default_value = c->Default;
        q.flags = FlagsOf(*c);
        // Describes a single 32-bit value, whatever the control's type.
        q.elem_size = 4;
        q.elems = 1;
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto& q = *static_cast<v4l2_queryctrl*>(argument);
        // Matches the whole id, so the NEXT_CTRL walk works only through the extended query.
        const FakeV4l2Control* c = Find(q.id);
        if (c == nullptr)
            return -EINVAL;
        q = {};
        q.id = c->Id;
        q.type = TypeOf(c->Type);
        Copy(q.name, c->Name);
        q.minimum = static_cast<__s32>(c->Minimum);
        q.maximum = static_cast<__s32>(c->Maximum);
        q.step = static_cast<__s32>(IsMenu(*c) ? 1 : c->Step);
        q.default_value = static_cast<__s32>(c->Default);
        q.flags = FlagsOf(*c);
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto& m = *static_cast<v4l2_querymenu*>(argument);
        const FakeV4l2Control* c = Find(m.id);
        if (c == nullptr || !IsMenu(*c))
            return -EINVAL;
        const auto item = c->Menu.find(m.index);
        if (item == c->Menu.end())
            return -EINVAL;
        // The text of an "intmenu" entry must start with a number, because stoll throws otherwise.
        if (c->Type == "intmenu")
            m.value = std::stoll(item->second);
        else {
            // The struct is packed: copy through a buffer, never bind a reference to the field.
            __u8 name[sizeof m.name];
            Copy(name, item->second);
            std::memcpy(m.name, name, sizeof name);
        }
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto& g = *static_cast<v4l2_control*>(argument);
        const FakeV4l2Control* c = Find(g.id);
        if (c == nullptr || c->Flags.count("disabled") != 0)
            return -EINVAL;
        if (c->Flags.count("write-only") != 0)
            return -EACCES;
        g.value = static_cast<__s32>(c->Value);
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto& s = *static_cast<v4l2_control*>(argument);
        return SetControl(s.id, s.value);
    }
    case VIDIOC_ENUM_FMT: {
        auto& f = *static_cast<v4l2_fmtdesc*>(argument);
        if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f.index >= Formats.size())
            return -EINVAL;
        const FakeV4l2Format& format = Formats[f.index];
        // Clearing the struct would wipe the caller's index, so it is kept and written back.
        const std::uint32_t index = f.index;
        f = {};
        f.index = index;
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.flags = format.Compressed ? V4L2_FMT_FLAG_COMPRESSED : 0;
        Copy(f.description, format.Description);
        f.pixelformat = v4l2_fourcc(format.FourCC[0], format.FourCC[1], format.FourCC[2],
                                    format.FourCC[3]);
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES:
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        const bool sizes = request == VIDIOC_ENUM_FRAMESIZES;
        const std::uint32_t pixelformat = sizes ? static_cast<v4l2_frmsizeenum*>(argument)->pixel_format
                                                : static_cast<v4l2_frmivalenum*>(argument)->pixel_format;
        const FakeV4l2Format* format = nullptr;
        // Both requests look up the format by its code. Entries whose code is not four characters
        // long are passed over, and of several equal codes the last one answers.
        for (const FakeV4l2Format& f : Formats)
            if (f.FourCC.size() == 4 &&
                v4l2_fourcc(f.FourCC[0], f.FourCC[1], f.FourCC[2], f.FourCC[3]) == pixelformat)
                format = &f;
        if (format == nullptr)
            return -EINVAL;
        if (sizes) {
            auto& e = *static_cast<v4l2_frmsizeenum*>(argument);
            // EINVAL past the last entry tells a caller counting up from 0 that the list is
            // complete.
            if (e.index >= format->Sizes.size())
                return -EINVAL;
            e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
            e.discrete.width = format->Sizes[e.index].Width;
            e.discrete.height = format->Sizes[e.index].Height;
            return 0;
        }
        auto& e = *static_cast<v4l2_frmivalenum*>(argument);
        // A listing may name one size twice (some cameras do): the first one answers.
        for (const FakeV4l2Size& s : format->Sizes) {
            // Only an exact match of width and height counts.
            if (s.Width != e.width || s.Height != e.height)
                continue;
            if (e.index >= s.Intervals.size())
                return -EINVAL;
            e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e.discrete.numerator = s.Intervals[e.index].first;
            e.discrete.denominator = s.Intervals[e.index].second;
            return 0;
        }
        return -EINVAL;
    }
    default:
        // ENOTTY is how the kernel reports an ioctl that a driver does not implement.
        return -ENOTTY;
    }
}

} // namespace brivanta
