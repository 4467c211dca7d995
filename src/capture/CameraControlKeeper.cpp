// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraControlKeeper.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstring>

namespace brivanta {
namespace {

using Id = CameraControlId;

// The auto control that governs a value, and the auto control's value that lets the value
// count ("manual").
struct Governor {
    Id value;
    Id automatic;
    std::int32_t manual;
};
constexpr Governor kGovernors[] = {
    {Id::ExposureTime, Id::AutoExposure, auto_exposure::Manual},
    {Id::Exposure, Id::AutoExposure, auto_exposure::Manual},
    {Id::Gain, Id::AutoGain, 0},
    {Id::WhiteBalanceTemperature, Id::AutoWhiteBalance, 0},
    {Id::Focus, Id::AutoFocus, 0},
};

const Governor* GovernorOf(Id id) {
    for (const Governor& g : kGovernors)
        if (g.value == id)
            return &g;
    return nullptr;
}

std::string Name(Id id) { return std::string(CameraControlName(id)); }

// The value to send for `value`. An automatic exposure mode the camera lacks becomes another
// automatic one (most webcams offer only aperture priority: "0", auto, must not turn into "1",
// manual, the nearest number); everything else the nearest value the camera takes.
std::int32_t Target(const CameraControlInfo& info, std::int32_t value) {
    if (info.Id == Id::AutoExposure && value != auto_exposure::Manual && !info.Accepts(value))
        for (const std::int32_t automatic :
             {auto_exposure::AperturePriority, auto_exposure::Auto, auto_exposure::ShutterPriority})
            if (info.Accepts(automatic))
                return automatic;
    return info.Nearest(value);
}

std::string Because(const CameraControlValue& v) {
    std::string text(CameraControlProblemText(v.Problem.value_or(CameraControlProblem::Refused)));
    if (v.Errno != 0)
        text += std::string(" (") + std::strerror(v.Errno) + ")";
    return text;
}

} // namespace

const std::array<CameraControlId, kCameraControlCount> CameraControlKeeper::kApplyOrder = {
    Id::AutoExposure, Id::AutoGain,   Id::AutoWhiteBalance, Id::AutoFocus,
    Id::PowerLineFrequency, Id::BacklightCompensation, Id::Brightness,
    Id::ExposureTime, Id::Exposure, Id::Gain, Id::WhiteBalanceTemperature, Id::Focus};

void CameraControlKeeper::TellOnce(CameraControlId id, const std::string& what,
                                   const std::string& detail) {
    if (!told_.insert(Name(id) + "|" + what).second)
        return;
    Log(logcat::Capture, "camera " + Name(id) + ": " + detail);
}

void CameraControlKeeper::Record(CameraControls& camera, CameraControlId id,
                                 std::optional<std::int32_t> now) {
    std::optional<std::int32_t>& original = originals_[Index(id)];
    if (original)
        return;
    if (!now) {
        const CameraControlValue v = camera.Get(id);
        now = v.Value;
    }
    original = now;
}

CameraControlValue CameraControlKeeper::Change(CameraControls& camera, CameraControlId id,
                                               std::int32_t value) {
    const std::optional<CameraControlInfo> info = camera.Query(id);
    if (!info) {
        TellOnce(id, "missing", "the camera has no such control; it is left out");
        return CameraControlValue::Failed(CameraControlProblem::Missing);
    }
    if (info->ReadOnly) {
        TellOnce(id, "read-only", "the control is read-only; it is left out");
        return CameraControlValue::Failed(CameraControlProblem::ReadOnly);
    }
    const std::int32_t target = Target(*info, value);
    if (target != value)
        TellOnce(id, "clamp " + std::to_string(value),
                 std::to_string(value) + " is not a value of the camera (" +
                     std::to_string(info->Minimum) + " to " + std::to_string(info->Maximum) +
                     " in steps of " + std::to_string(info->Step) + "); " +
                     std::to_string(target) + " is used");
    const CameraControlValue before = camera.Get(id);
    if (before.Ok() && *before.Value == target && !originals_[Index(id)])
        return before; // already so: nothing to change, nothing to give back
    Record(camera, id, before.Value);
    const CameraControlValue after = camera.Set(id, target);
    if (!after.Ok()) {
        TellOnce(id, "set " + std::string(CameraControlProblemText(*after.Problem)),
                 "setting " + std::to_string(target) + " failed: " + Because(after));
        return after;
    }
    if (*after.Value != target)
        TellOnce(id, "took " + std::to_string(target),
                 "the camera took " + std::to_string(*after.Value) + " for " +
                     std::to_string(target));
    return after;
}

bool CameraControlKeeper::SwitchToManual(CameraControls& camera, CameraControlId autoControl) {
    for (const Governor& g : kGovernors) {
        if (g.automatic != autoControl)
            continue;
        const std::optional<CameraControlInfo> info = camera.Query(autoControl);
        if (!info)
            return true; // no auto control: the value counts as it is
        if (info->Kind == CameraControlKind::Menu && !info->Accepts(g.manual)) {
            TellOnce(autoControl, "no manual",
                     "the camera offers no manual setting; the values it governs are left out");
            return false;
        }
        const CameraControlValue now = camera.Get(autoControl);
        if (now.Ok() && *now.Value == g.manual)
            return true;
        return Change(camera, autoControl, g.manual).Ok();
    }
    return true;
}

void CameraControlKeeper::Apply(CameraControls& camera, const std::string& cameraKey,
                                const CameraControlWishes& wishes) {
    if (cameraKey != key_) {
        key_ = cameraKey;
        originals_ = {};
    }
    // The controls the program holds after this: the wished ones and the auto controls it
    // switched off for them.
    std::array<bool, kCameraControlCount> held{};
    for (const CameraControlId id : kApplyOrder) {
        const std::optional<std::int32_t>& wish = wishes[Index(id)];
        if (!wish)
            continue;
        held[Index(id)] = true;
        if (const Governor* g = GovernorOf(id)) {
            const std::optional<std::int32_t>& autoWish = wishes[Index(g->automatic)];
            if (autoWish && *autoWish != g->manual) {
                TellOnce(id, "auto wins",
                         "left alone: " + Name(g->automatic) + " is set on as well");
                continue;
            }
            if (!autoWish) {
                held[Index(g->automatic)] = true;
                if (!SwitchToManual(camera, g->automatic))
                    continue;
            }
        }
        const CameraControlValue v = Change(camera, id, *wish);
        // A camera that stopped answering (each USB control request waits seconds for it)
        // or went away gets no further requests now: the next build tries again.
        if (v.Problem == CameraControlProblem::Gone || v.Errno == ETIMEDOUT) {
            TellOnce(id, "stopped", "the camera does not answer; the other controls wait for "
                                    "its next start");
            return;
        }
    }
    // A setting taken away since the last time (its key emptied): the camera gets its own
    // value back, as if the program had never set it.
    GiveBack(camera, [&held](CameraControlId id) { return !held[Index(id)]; });
}

void CameraControlKeeper::Restore(CameraControls& camera) {
    GiveBack(camera, [](CameraControlId) { return true; });
}

void CameraControlKeeper::GiveBack(CameraControls& camera,
                                   const std::function<bool(CameraControlId)>& which) {
    for (auto it = kApplyOrder.rbegin(); it != kApplyOrder.rend(); ++it) {
        std::optional<std::int32_t>& original = originals_[Index(*it)];
        if (!original || !which(*it))
            continue;
        const CameraControlValue v = camera.Set(*it, *original);
        if (!v.Ok())
            Log(logcat::Capture, "camera " + Name(*it) + ": its own value " +
                                     std::to_string(*original) + " could not be given back: " +
                                     Because(v));
        original.reset();
        if (v.Problem == CameraControlProblem::Gone || v.Errno == ETIMEDOUT)
            break; // the rest would wait as long, for nothing
    }
}


} // namespace brivanta
