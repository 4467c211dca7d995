// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/InkRenderer.h"

#include <mutex>
#include <ostream>
#include <vector>

namespace brivanta::testing {

/// One drawing call of the live ink.
struct InkCall {
    enum class Kind { Start, Segment, Run };
    Kind What = Kind::Run;
    InkPen Pen;
    std::vector<StrokePoint> Points;
    friend bool operator==(const InkCall&, const InkCall&) = default;
};

// Lets gtest print a readable call when a comparison fails, such as "Segment[ (1,2) (3,4) ]". The
// pen is not printed, so calls that differ only in their pen look alike here.
inline std::ostream& operator<<(std::ostream& os, const InkCall& c) {
    os << (c.What == InkCall::Kind::Start     ? "Start"
           : c.What == InkCall::Kind::Segment ? "Segment"
                                              : "Run")
       << "[";
    for (const StrokePoint& p : c.Points)
        os << " (" << p.x << "," << p.y << ")";
    return os << " ]";
}

/// Records what the pen handler draws.
class RecordingInkRenderer final : public InkRenderer {
public:
    void DrawStart(const InkPen& pen, StrokePoint p1, StrokePoint p2) override {
        Add({InkCall::Kind::Start, pen, {p1, p2}});
    }
    void DrawSegment(const InkPen& pen, StrokePoint p1, StrokePoint p2) override {
        Add({InkCall::Kind::Segment, pen, {p1, p2}});
    }
    void DrawRun(const InkPen& pen, std::span<const StrokePoint> run) override {
        // Copies the points, since a span does not own them and the caller's buffer may be gone or
        // reused after the call.
        Add({InkCall::Kind::Run, pen, {run.begin(), run.end()}});
    }
    std::vector<InkCall> Calls() const {
        // The copy is made under the lock, so a test can inspect it while another thread goes on
        // drawing.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    void Add(InkCall c) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(c));
    }
    // Mutable because Calls is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<InkCall> calls_;
};

// Shifts a point by one on both axes: (3,4) becomes (4,5).
inline StrokePoint Moved(StrokePoint p) {
    return {p.x + 1, p.y + 1};
}

} // namespace brivanta::testing
