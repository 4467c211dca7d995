// SPDX-License-Identifier: GPL-3.0-or-later
// How far the pointer lands from the pen after a calibration, for both mappings and for a
// four-point homography from the same calibration's corner targets, on pensim's cameras.
// The calibration is taken as the program takes it: the pen held on the centre of each
// target as the calibration display draws it, each point measured from one frame by the
// calibration's own scan and refinement; the pointing runs the mouse handler's scan, spot
// locator and mapping on one frame per screen point.
#include "calibration/CalibrationProcedure.h"
#include "calibration/CalibrationTable.h"
#include "calibration/CalibrationTargets.h"
#include "calibration/PreciseMapping.h"
#include "pensim/CameraModel.h"
#include "pensim/FrameRenderer.h"
#include "pensim/PensimOptions.h"
#include "tracking/SpotLocator.h"
#include "tracking/SpotMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brivanta {
namespace {

using pensim::CameraModel;
using pensim::CameraSettings;
using pensim::FrameRenderer;
using pensim::PointF;
using pensim::RenderSettings;

constexpr std::uint8_t kThreshold = 150; // "Threshold" and "CheckEnv Threshold" as shipped
constexpr double kUnmapped = 1e6;        // the error of a point the mapping misses

struct Error {
    double mean = 0;
    double max = 0;
    int missed = 0;
};

struct Figures {
    Error specified, precise, homography;
    CalibrationQuality own;
};

// The point the user holds the pen on: the middle of the square the display test finds
// (its left edge plus half its outline's width), as PenRig sends it.
PointF Aim(const std::vector<TargetShape>& shapes) {
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        if (it->Kind == TargetShapeKind::Rectangle) {
            const PixelRect& r = it->Rect;
            return {double(r.left + (r.right - r.left) / 2), double(r.top + (r.bottom - r.top) / 2)};
        }
    return {};
}

class Rig {
public:
    Rig(const CameraSettings& camera, RenderSettings render)
        : camera_(Make(camera)), renderer_(Bottom(render)), frame_(pensim::FrameBytes) {}

    // The frame of the pen at screen point s.
    FrameView Show(PointF s) {
        renderer_.Render(camera_.ToCamera(s), index_++, frame_);
        return {kCameraWidth, kCameraHeight, frame_.data()};
    }

    // One target taken as the calibration step takes it for `mapping`.
    std::optional<PixelPoint> Take(PointF s, std::int32_t mapping) {
        const FrameView f = Show(s);
        const auto box = ScanCalibrationSpot(f, kThreshold);
        if (!box)
            return std::nullopt;
        return CalibrationPointOf(f, *box, kThreshold + 1, mapping).Centre;
    }

private:
    static CameraModel Make(const CameraSettings& c) {
        std::string error;
        auto m = CameraModel::Create(c, error);
        EXPECT_TRUE(m.has_value()) << error;
        return *m;
    }
    static RenderSettings Bottom(RenderSettings r) {
        r.rows = pensim::RowOrder::BottomFirst; // the frame ring's layout
        r.subpixel = true;
        return r;
    }

    CameraModel camera_;
    FrameRenderer renderer_;
    std::vector<std::uint8_t> frame_;
    std::uint64_t index_ = 0;
};

Error Summarise(const std::vector<double>& errors) {
    Error e;
    for (double v : errors) {
        if (v >= kUnmapped) {
            ++e.missed;
            continue;
        }
        e.mean += v;
        e.max = std::max(e.max, v);
    }
    const auto n = static_cast<double>(errors.size() - static_cast<std::size_t>(e.missed));
    e.mean = n > 0 ? e.mean / n : 0;
    return e;
}

Figures Measure(const CameraSettings& camera, const RenderSettings& render) {
    Rig rig(camera, render);
    const std::int32_t w = camera.screen.width;
    const std::int32_t h = camera.screen.height;
    const TargetScreen screen{w, h, TargetGeometry{}};

    // A calibration with `mapping` chosen: the 13 targets in the procedure's order.
    std::array<PointF, 9> aimed{};
    auto calibrate = [&](std::int32_t mapping, MeasuredPoints& m) {
        for (std::int32_t r = 0; r < 3; ++r)
            for (std::int32_t k = 0; k < 3; ++k) {
                ProcedureState st;
                st.GridRow = r;
                st.StepColumn = k;
                const std::int32_t g = CurrentGridColumn(st);
                const PointF at = Aim(DrawGridTargets(st, screen));
                const auto p = rig.Take(at, mapping);
                EXPECT_TRUE(p.has_value()) << "grid target " << g << "," << r;
                m.Grid[static_cast<std::size_t>(3 * r + g)] = p.value_or(PixelPoint{});
                aimed[static_cast<std::size_t>(3 * r + g)] = at;
            }
        for (std::int32_t j = 0; j < 2; ++j)
            for (std::int32_t i = 0; i < 2; ++i) {
                ProcedureState st;
                st.GridRow = 3;
                st.SecondPhase = true;
                st.CellRow = j;
                st.CellColumn = i;
                const auto p = rig.Take(Aim(DrawCentreTargets(st, screen)), mapping);
                EXPECT_TRUE(p.has_value()) << "cell target " << i << "," << j;
                m.Cells[static_cast<std::size_t>(2 * j + i)] = p.value_or(PixelPoint{});
            }
        CalibrationTable t;
        t.ScreenWidth = w;
        t.ScreenHeight = h;
        t.Mapping = mapping;
        t.GridPoints = m.Grid;
        for (std::size_t j = 0; j < 4; ++j)
            t.SecondaryPoints[j] = m.Cells[j];
        static_cast<void>(t.BuildCalibration(true));
        return t;
    };
    MeasuredPoints m0, m;
    const CalibrationTable specified = calibrate(calibration_mapping::Specified, m0);
    const CalibrationTable precise = calibrate(calibration_mapping::Precise, m);

    // The usual alternative: the projective transform of the four corner targets (as the
    // precise calibration measured them).
    auto toPlane = [](PixelPoint p) { return PlanePoint{double(p.x), double(p.y)}; };
    auto aimedPlane = [&](std::size_t i) { return PlanePoint{aimed[i].x, aimed[i].y}; };
    const auto camQuad = Projective::FromUnitSquare(
        {toPlane(m.Grid[0]), toPlane(m.Grid[2]), toPlane(m.Grid[8]), toPlane(m.Grid[6])});
    const auto scrQuad = Projective::FromUnitSquare(
        {aimedPlane(0), aimedPlane(2), aimedPlane(8), aimedPlane(6)});
    EXPECT_TRUE(camQuad && scrQuad);
    const auto camToUnit = camQuad ? camQuad->Inverse() : std::nullopt;

    std::vector<double> e0, e1, eh;
    auto error = [](const LookupResult& r, PointF s) {
        return r.Status == LookupStatus::Mapped ? std::hypot(r.Point.x - s.x, r.Point.y - s.y)
                                                : kUnmapped;
    };
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 12; ++i) {
            const PointF s{double(w * (2 * i + 1) / 24), double(h * (2 * j + 1) / 18)};
            const FrameView f = rig.Show(s);
            const CameraRect all{};
            const auto hit = CoarseScan(f, all, kThreshold, CoarseScanVariant::Mouse);
            if (!hit) {
                e0.push_back(kUnmapped);
                e1.push_back(kUnmapped);
                eh.push_back(kUnmapped);
                continue;
            }
            const SpotBox box = LocateSpot(f, all, *hit, kThreshold);
            e0.push_back(error(MapSpot(f, box, specified).Mapped, s));
            e1.push_back(error(MapSpot(f, box, precise).Mapped, s));
            const auto c = GreenCentroid(f, box);
            const auto uv = (c && camToUnit) ? camToUnit->OrientedAt(toPlane(m.Grid[4]))
                                                   .Map({c->x, c->y})
                                             : std::nullopt;
            const auto hs = uv && scrQuad ? scrQuad->Map(*uv) : std::nullopt;
            eh.push_back(hs ? std::hypot(hs->x - s.x, hs->y - s.y) : kUnmapped);
        }
    return {Summarise(e0), Summarise(e1), Summarise(eh), AssessCalibration(precise)};
}

struct QualityCase {
    const char* name;
    const char* camera; // pensim's --camera preset
    std::int32_t w, h;
    double preciseMean; // bounds on the precise mapping, screen pixels
    double preciseMax;
    double betterThanHomography; // precise mean at least this many times below the homography's
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }

class MappingQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(MappingQuality, PointsWhereThePenIs) {
    const QualityCase& c = GetParam();
    pensim::PensimOptions o;
    ASSERT_TRUE(pensim::ApplyCameraPreset(c.camera, o));
    o.camera.screen = {c.w, c.h};
    const Figures f = Measure(o.camera, o.render);
    std::printf("%-22s %4dx%-4d specified mean %5.1f max %5.1f | precise mean %4.1f max %4.1f | "
                "homography mean %5.1f max %5.1f | own check: placed %.1f, grid fit %.1f\n",
                c.name, c.w, c.h, f.specified.mean, f.specified.max, f.precise.mean,
                f.precise.max, f.homography.mean, f.homography.max, f.own.Precise.PlacementMean,
                f.own.Precise.FitMean);
    RecordProperty("PreciseMean", std::to_string(f.precise.mean));
    RecordProperty("PreciseMax", std::to_string(f.precise.max));
    EXPECT_EQ(f.precise.missed, 0);
    EXPECT_EQ(f.specified.missed, 0);
    EXPECT_LE(f.precise.mean, c.preciseMean);
    EXPECT_LE(f.precise.max, c.preciseMax);
    EXPECT_LE(f.precise.mean, f.specified.mean);
    EXPECT_LE(f.precise.mean * c.betterThanHomography, f.homography.mean);
    EXPECT_TRUE(f.own.Valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, MappingQuality,
    ::testing::Values(QualityCase{"Default1024x768", "ideal", 1024, 768, 2.0, 5.0, 0.0},
                      QualityCase{"Default1920x1080", "ideal", 1920, 1080, 2.5, 6.0, 0.0},
                      QualityCase{"Default3840x2160", "ideal", 3840, 2160, 3.0, 10.0, 0.0},
                      QualityCase{"BarrelLens", "barrel", 1024, 768, 5.0, 15.0, 3.0},
                      QualityCase{"StrongKeystone", "keystone", 1024, 768, 2.0, 5.0, 0.0},
                      QualityCase{"Tilted", "tilted", 1024, 768, 2.0, 5.0, 0.0},
                      QualityCase{"Shaky", "shaky", 1024, 768, 2.5, 6.0, 0.0}),
    [](const ::testing::TestParamInfo<QualityCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace brivanta
