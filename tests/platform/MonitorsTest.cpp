// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the monitor and the surface whose points are that monitor's.
#include "platform/Monitors.h"
#include "platform/fake/FakeMonitorList.h"
#include "platform/fake/MemoryScreenSurface.h"
#include "platform/qt/MonitorScreen.h"
#include "platform/qt/MonitorSurface.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace brivanta {
namespace {

// Checks how a monitor is picked from a list, how the pick is remembered, and how points,
// rectangles and drawing pass between the monitor's own coordinates and the whole screen's. Areas
// are left, top, right, bottom, with the right and bottom edges outside. SelectMonitor stores its
// pick in a CurrentMonitor; a MonitorSurface shares such an object and looks at it again on later
// calls, so changing or clearing the monitor moves the surface without building a new one.
const MonitorInfo kLaptop{"eDP-1", {0, 0, 1024, 768}, false};
const MonitorInfo kProjector{"PROJ", {1024, 0, 2048, 768}, false};

// One row: the listed monitors, the setting's text, the name expected to be chosen, and a fragment
// that must occur somewhere in the reason.
struct PickCase {
    const char* name;
    std::vector<MonitorInfo> monitors;
    const char* wanted;
    const char* chosen; ///< nullptr: none
    const char* reasonHas;
};

class MonitorPick : public ::testing::TestWithParam<PickCase> {};

TEST_P(MonitorPick, TakesTheNamedOneElseThePrimaryElseTheFirst) {
    const PickCase& c = GetParam();
    const std::optional<MonitorChoice> choice = ChooseMonitor(c.monitors, c.wanted);
    // Leaves here because the checks below read through the optional, which holds nothing in this
    // case.
    if (!c.chosen) {
        EXPECT_FALSE(choice);
        return;
    }
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->Monitor.Name, c.chosen);
    EXPECT_NE(choice->Reason.find(c.reasonHas), std::string::npos) << choice->Reason;
}

// Works on its own copy, so the shared constants stay non-primary for the rows that need no
// primary at all.
MonitorInfo Primary(MonitorInfo m) {
    m.Primary = true;
    return m;
}

// Blanks around a name are ignored, its case is not. A monitor whose area is {5, 5, 5, 5} has no
// pixels and counts as not connected, even when it is named and primary. The full reason in one
// row also fixes the geometry text: width x height + left + top.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorPick,
    ::testing::Values(
        PickCase{"Named", {Primary(kLaptop), kProjector}, "PROJ", "PROJ", "as the setting names it"},
        PickCase{"NamedWithBlanks", {Primary(kLaptop), kProjector}, " PROJ\t", "PROJ", "PROJ"},
        PickCase{"EmptyIsThePrimary", {kLaptop, Primary(kProjector)}, "", "PROJ", "the primary monitor PROJ"},
        PickCase{"NoPrimaryIsTheFirst", {kLaptop, kProjector}, "", "eDP-1", "the first monitor eDP-1"},
        PickCase{"NotConnectedSaysSo", {Primary(kLaptop), kProjector}, "HDMI-1", "eDP-1",
                 "\"HDMI-1\" of the setting \"Monitor\" is not connected: using the primary monitor eDP-1 (1024x768+0+0)"},
        PickCase{"NamesAreExact", {Primary(kLaptop), kProjector}, "proj", "eDP-1", "not connected"},
        PickCase{"AnEmptyMonitorIsNone", {MonitorInfo{"PROJ", {5, 5, 5, 5}, true}, kLaptop}, "PROJ", "eDP-1", "not connected"},
        PickCase{"NothingListed", {}, "PROJ", nullptr, ""}),
    [](const ::testing::TestParamInfo<PickCase>& c) { return std::string(c.param.name); });

// What the surfaces redraw is the union of what they drew: an empty area (all 0, or of no
// width) must not stretch it, to the screen's corner least of all.
TEST(ScreenAreaUnited, HoldsBothAreasAndAnEmptyOneAddsNothing) {
    const ScreenArea a{10, 10, 20, 20};
    // The smaller left and top and the larger right and bottom win: min(10, 15) = 10, min(10, 5) =
    // 5, max(20, 30) = 30, max(20, 12) = 20.
    EXPECT_EQ(a.United({15, 5, 30, 12}), (ScreenArea{10, 5, 30, 20}));
    EXPECT_EQ(a.United({12, 12, 14, 14}), a);
    EXPECT_EQ(a.United({}), a);
    EXPECT_EQ(ScreenArea{}.United(a), a);
    // This area is 10 high but 0 wide. Taking plain minima and maxima would stretch the result to
    // {10, 10, 40, 50}.
    EXPECT_EQ(a.United({40, 40, 40, 50}), a);
}

TEST(MonitorSelect, SetsTheChoiceAndTellsWhetherItChanged) {
    FakeMonitorList list({Primary(kLaptop), kProjector});
    CurrentMonitor current;
    // Before any selection AreaOr gives back the fallback it was handed.
    EXPECT_EQ(current.AreaOr({0, 0, 1, 1}), (ScreenArea{0, 0, 1, 1}));
    EXPECT_TRUE(SelectMonitor(&list, current, "PROJ"));
    EXPECT_EQ(current.AreaOr({}), kProjector.Area);
    EXPECT_FALSE(SelectMonitor(&list, current, "PROJ"));
    // The projector moves to the left of the laptop: a display change picks up its new place.
    list.Set({MonitorInfo{"eDP-1", {1280, 0, 2304, 768}, true}, MonitorInfo{"PROJ", {0, 0, 1280, 800}, false}});
    // The name is the same as before, only the area differs, so the comparison has to cover the
    // area too or a moved monitor would go unnoticed.
    EXPECT_TRUE(SelectMonitor(&list, current, "PROJ"));
    EXPECT_EQ(current.AreaOr({}), (ScreenArea{0, 0, 1280, 800}));
    list.Set({});
    // An empty list takes the earlier choice away, which counts as a change.
    EXPECT_TRUE(SelectMonitor(&list, current, "PROJ"));
    EXPECT_FALSE(current.Get());
    // A null list is accepted; nothing was chosen before and nothing is now, so no change is told.
    EXPECT_FALSE(SelectMonitor(nullptr, current, ""));
}

TEST(MonitorPoints, TranslateBetweenTheMonitorAndTheScreen) {
    EXPECT_EQ(MonitorToScreen(kProjector.Area, ScreenPoint{10, 20}), (ScreenPoint{1034, 20}));
    EXPECT_EQ(ScreenToMonitor(kProjector.Area, ScreenPoint{1034, 20}), (ScreenPoint{10, 20}));
    // Points off the monitor are not clamped: 5 - 1024 = -1019, so a caller can still tell that
    // the point lies to the left.
    EXPECT_EQ(ScreenToMonitor(kProjector.Area, ScreenPoint{5, 5}), (ScreenPoint{-1019, 5}));
    EXPECT_EQ(MonitorToScreen(kProjector.Area, ScreenArea{0, 0, 10, 10}), (ScreenArea{1024, 0, 1034, 10}));
}

// The toolkit's units, the X pixels XWayland's windows lie in and the monitor's own pixels:
// with a scaled Wayland output (and a scaled toolkit) a window's rectangle is the monitor's
// pixels it covers, and a point comes back where it was.
TEST(MonitorOnScreenUnits, TurnToolkitRectanglesIntoTheMonitorsOwnPixels) {
    // The ratio leads from toolkit units to X pixels and the pixel scale from those to the
    // monitor's pixels; the two multiply.
    struct Row {
        qreal ratio;
        qreal pixelScale;
        ScreenArea expected;
    };
    for (const Row& row : {Row{1.0, 1.0, {100, 100, 300, 160}}, Row{1.0, 2.0, {200, 200, 600, 320}},
                           Row{2.0, 1.5, {300, 300, 900, 480}}}) {
        MonitorOnScreen where;
        where.Geometry = QRect(1024, 0, 512, 384);
        where.Ratio = row.ratio;
        where.PixelScale = row.pixelScale;
        // The monitor's origin is taken off before scaling. In the last row x is (1124 - 1024) x 2
        // x 1.5 = 300 and the width 200 x 3 = 600, so the right edge is 900.
        EXPECT_EQ(where.ToMonitorPixels(QRect(1124, 100, 200, 60)), row.expected) << row.pixelScale;
        // The way back divides first and adds the origin last: 300 / 3 + 1024 = 1124.
        EXPECT_EQ(where.ToToolkit({row.expected.left, row.expected.top}), QPoint(1124, 100));
    }
}

TEST(MonitorGeometryText, GoesThereAndBackAndRefusesWhatIsNoArea) {
    EXPECT_EQ(AreaGeometryText(kProjector.Area), "1024x768+1024+0");
    EXPECT_EQ(ParseAreaGeometry("1024x768+1024+0"), kProjector.Area);
    EXPECT_EQ(ParseAreaGeometry("1x1+0+0"), (ScreenArea{0, 0, 1, 1}));
    // The whole text has to match: a trailing plus or blank, a capital X, a minus sign, a zero
    // width or height and a six-digit number each make it no area.
    for (const char* bad : {"", "1024x768", "1024x768+1024", "1024x768+1024+0+", "0x768+0+0",
                            "1024x0+0+0", "-5x768+0+0", "1024x768+-1+0", "1024x768+0+0 ",
                            "123456x768+0+0", "axb+c+d", "1024X768+0+0"})
        EXPECT_EQ(ParseAreaGeometry(bad), std::nullopt) << bad;
}

// A 200 x 100 screen whose right half is the monitor.
class MonitorSurfaceTest : public ::testing::Test {
protected:
    // The surface takes ownership of the memory screen, so the plain pointer is fetched before the
    // move. It stays valid as long as surface_ lives and lets the tests look at the whole screen
    // behind the monitor.
    MonitorSurfaceTest() {
        auto screen = std::make_unique<MemoryScreenSurface>(200, 100, QColor(Qt::black));
        memory_ = screen.get();
        monitor_->Set({"PROJ", {100, 0, 200, 100}, false});
        surface_ = std::make_unique<MonitorSurface>(std::move(screen), monitor_);
    }
    MemoryScreenSurface* memory_ = nullptr;
    std::shared_ptr<CurrentMonitor> monitor_ = std::make_shared<CurrentMonitor>();
    std::unique_ptr<MonitorSurface> surface_;
};

TEST_F(MonitorSurfaceTest, DrawsAndReadsAtTheMonitorsPlace) {
    EXPECT_EQ(surface_->Bounds(), (ScreenArea{0, 0, 100, 100}));
    // The painter works in the monitor's coordinates; column 10 there is column 110 of the screen.
    ASSERT_TRUE(surface_->Draw({10, 10, 20, 20}, [](QPainter& p) { p.fillRect(10, 10, 10, 10, Qt::red); }));
    const QImage whole = memory_->Screenshot();
    EXPECT_EQ(whole.pixelColor(115, 15), QColor(Qt::red));
    EXPECT_EQ(whole.pixelColor(15, 15), QColor(Qt::black));
    EXPECT_EQ(memory_->DrawnAreas().back(), (ScreenArea{110, 10, 120, 20}));

    const QImage shot = surface_->Screenshot();
    ASSERT_EQ(shot.size(), QSize(100, 100));
    EXPECT_EQ(shot.pixelColor(15, 15), QColor(Qt::red));
    // Pixel (9, 9) of the copy is (14, 14) on the monitor, inside the red square from 10 to 20.
    const QImage part = surface_->CopyRegion({5, 5, 15, 15});
    ASSERT_EQ(part.size(), QSize(10, 10));
    EXPECT_EQ(part.pixelColor(9, 9), QColor(Qt::red));
}

TEST_F(MonitorSurfaceTest, KeepsOffTheOtherMonitor) {
    // An area reaching past the monitor's left edge is cut at it, never drawn on the laptop.
    ASSERT_TRUE(surface_->Draw({-50, 0, 10, 10}, [](QPainter& p) { p.fillRect(-50, 0, 60, 10, Qt::red); }));
    // Shifted by 100 the area is 50 to 110 on the screen; the monitor starts at 100, so 100 to 110
    // is left.
    EXPECT_EQ(memory_->DrawnAreas().back(), (ScreenArea{100, 0, 110, 10}));
    EXPECT_EQ(memory_->Screenshot().pixelColor(99, 5), QColor(Qt::black));
    // With nothing left after the cut, Draw reports failure and CopyRegion gives a null image.
    EXPECT_FALSE(surface_->Draw({-50, 0, -10, 10}, [](QPainter&) {}));
    EXPECT_TRUE(surface_->CopyRegion({150, 0, 160, 10}).isNull());

    // Repaint is shifted like drawing: the screen's pixel (105, 5), red a moment ago, shows the
    // background again.
    surface_->Repaint({0, 0, 10, 10});
    EXPECT_EQ(memory_->Screenshot().pixelColor(105, 5), QColor(Qt::black));
}

TEST_F(MonitorSurfaceTest, IsTheWholeScreenWithoutAMonitor) {
    // The surface already exists, so this also proves that it asks the shared monitor afresh
    // instead of keeping the area it started with.
    monitor_->Clear();
    EXPECT_EQ(surface_->Bounds(), (ScreenArea{0, 0, 200, 100}));
    ASSERT_TRUE(surface_->Draw({0, 0, 5, 5}, [](QPainter& p) { p.fillRect(0, 0, 5, 5, Qt::red); }));
    EXPECT_EQ(memory_->Screenshot().pixelColor(2, 2), QColor(Qt::red));
}

} // namespace
} // namespace brivanta
