// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraControls.h"

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

namespace brivanta {

/// Camera controls held in memory, for tests of the logic that drives a camera (the room
/// exposure, the camera dialog) without V4L2: each control has its info and a value; a set is
/// moved to the nearest value the control accepts, as a driver does. A test can make a control
/// refuse its sets and read every set made.
class FakeCameraControls final : public CameraControls {
public:
    /// Adds a control (or replaces the one with the same id) holding `value`.
    void Add(CameraControlInfo info, std::int32_t value) {
        const CameraControlId id = info.Id;
        controls_[id] = {std::move(info), value};
    }
    /// An integer control from min to max in `step`, holding `value`.
    void AddInteger(CameraControlId id, std::int32_t min, std::int32_t max, std::int32_t step,
                    std::int32_t value) {
        CameraControlInfo info;
        info.Id = id;
        info.Minimum = min;
        info.Maximum = max;
        info.Step = step;
        info.Default = value;
        Add(std::move(info), value);
    }
    void Remove(CameraControlId id) { controls_.erase(id); }

    /// Every later set of `id` fails with `problem` (and `err`).
    void Refuse(CameraControlId id, CameraControlProblem problem, int err = EINVAL) {
        refusals_[id] = {problem, err};
    }

    /// The value a control holds now (0 when there is none).
    [[nodiscard]] std::int32_t ValueOf(CameraControlId id) const {
        const auto it = controls_.find(id);
        return it == controls_.end() ? 0 : it->second.second;
    }

    /// Every successful set, in order: the control and the value it took.
    std::vector<std::pair<CameraControlId, std::int32_t>> Sets;

    std::vector<CameraControlInfo> List() override {
        std::vector<CameraControlInfo> all;
        for (const CameraControlId id : kAllCameraControls)
            if (const auto it = controls_.find(id); it != controls_.end())
                all.push_back(it->second.first);
        return all;
    }
    std::optional<CameraControlInfo> Query(CameraControlId id) override {
        const auto it = controls_.find(id);
        if (it == controls_.end())
            return std::nullopt;
        return it->second.first;
    }
    CameraControlValue Get(CameraControlId id) override {
        const auto it = controls_.find(id);
        if (it == controls_.end())
            return CameraControlValue::Failed(CameraControlProblem::Missing, EINVAL);
        return CameraControlValue::Of(it->second.second);
    }
    CameraControlValue Set(CameraControlId id, std::int32_t value) override {
        const auto it = controls_.find(id);
        if (it == controls_.end())
            return CameraControlValue::Failed(CameraControlProblem::Missing, EINVAL);
        if (const auto r = refusals_.find(id); r != refusals_.end())
            return CameraControlValue::Failed(r->second.first, r->second.second);
        if (it->second.first.ReadOnly)
            return CameraControlValue::Failed(CameraControlProblem::Denied, EACCES);
        it->second.second = it->second.first.Nearest(value);
        Sets.emplace_back(id, it->second.second);
        return CameraControlValue::Of(it->second.second);
    }

private:
    std::map<CameraControlId, std::pair<CameraControlInfo, std::int32_t>> controls_;
    std::map<CameraControlId, std::pair<CameraControlProblem, int>> refusals_;
};

} // namespace brivanta
