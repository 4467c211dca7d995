// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/MouseEmulator.h"

#include "TrackingFixtures.h"
#include "annotation/ToolbarModel.h"
#include "platform/fake/RecordingInputInjector.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/SpotLocator.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brivanta {

// gtest finds this printer through argument-dependent lookup, which does not look into an unnamed
// namespace, so it has to stand in brivanta itself. The stream is set back to decimal after the
// flags because std::hex stays in force and would also change dx and dy.
void PrintTo(const MouseInput& in, std::ostream* os) {
    *os << "{flags 0x" << std::hex << in.dwFlags << std::dec << ", " << in.dx << ", " << in.dy
        << "}";
}

namespace {

using std::chrono::milliseconds;
using testing::TestFrame;

constexpr std::int32_t kW = 1024;
constexpr std::int32_t kH = 768;
// All five values share the bit 0x8000, which in Win32 mouse input marks dx and dy as absolute,
// normalised coordinates rather than a relative move. The low bits tell the actions apart.
constexpr std::uint32_t kMove = 0x8001;
constexpr std::uint32_t kLeftDown = 0x8002;
constexpr std::uint32_t kLeftUp = 0x8004;
constexpr std::uint32_t kRightDown = 0x8008;
constexpr std::uint32_t kRightUp = 0x8010;

// The point must already be normalised. The fields not set here keep their defaults, so a
// comparison with a recorded event also expects the emulator to leave them alone.
MouseInput Event(std::uint32_t flags, ScreenPoint normalised) {
    MouseInput in;
    in.dwFlags = flags;
    in.dx = normalised.x;
    in.dy = normalised.y;
    return in;
}

// Uses the same NormaliseCoordinate as the tracking code, so expected and recorded values round
// alike. It holds only for a screen of kW by kH, which is why the display-change test compares
// pixels instead.
ScreenPoint Norm(ScreenPoint p) {
    return {NormaliseCoordinate(p.x, kW), NormaliseCoordinate(p.y, kH)};
}

// The main dialog's pieces around one emulator, with a ring the test fills.
class MouseFixture : public ::testing::Test {
protected:
    // The body runs after emu is built. The emulator still sees these values, and those a test
    // sets later, because it reads the shared objects when it handles a frame. Table and injector
    // must be given the same screen size, or lookups and normalised events would disagree.
    MouseFixture() {
        testing::BuildAxisTable(calibration, kW, kH);
        // The setting is a squared distance: 20 * 20 = 400. Distances are therefore compared as dx
        // * dx + dy * dy, without a square root.
        settings.MouseSensitivity = 400; // a 20-pixel dead zone
        settings.MouseDownMoveSpeed = 10;
        flags.MouseActive = true;
        toolbar.SetVisible(true);
    }

    // The screen point the table gives for camera point (x, y).
    ScreenPoint ScreenOf(std::int32_t x, std::int32_t y) const {
        const LookupResult r = table.Lookup(x, y);
        // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions
        // that return void. After a failure the returned point means nothing, but the message
        // names the camera point.
        EXPECT_EQ(r.Status, LookupStatus::Mapped) << x << "," << y;
        return {r.Point.x, r.Point.y};
    }

    // Feeds one frame and handles it on the calling thread, so events and state can be checked as
    // soon as it returns. The result is 1 for a frame with light, even outside the calibrated
    // region, and 0 for a dark one.
    std::int32_t Light(std::int32_t x, std::int32_t y) {
        camera.Feed(TestFrame().Spot(x, y));
        return emu.MouseFrame();
    }
    std::int32_t Dark() {
        camera.Feed(TestFrame());
        return emu.MouseFrame();
    }

    // The order of these members matters: table binds to calibration, and emu takes references to
    // the objects above it, so emu comes last and is destroyed first.
    testing::TestCamera camera;
    ActiveCalibration calibration;
    // A reference, not a copy, so it shows the table that the constructor fills in only
    // afterwards.
    const CalibrationTable& table = calibration.Points();
    SettingsStore settings;
    ToolbarModel toolbar;
    ModeFlags flags;
    FrameHandlerState state;
    RecordingInputInjector injector{kW, kH};
    // The emulator's waits land here as durations instead of sleeping, which keeps the tests fast
    // and lets them check the exact sequence of pauses.
    std::vector<milliseconds> waits;
    std::vector<milliseconds> armed;
    int switches = 0;
    std::vector<std::int32_t> gestures;
    MouseEmulator emu{camera.grabber,
                      calibration,
                      settings,
                      toolbar,
                      flags,
                      state,
                      injector,
                      MouseHooks{[this](milliseconds p) { armed.push_back(p); },
                                 [this] { ++switches; },
                                 [this](std::int32_t z) { gestures.push_back(z); }},
                      [this](milliseconds t) { waits.push_back(t); }};
};

// --- one frame: (state, frame) -> (events, new state) ------------------------------------

enum class At { Target, Zero, LastPosition };
// The fixture also has a method called Light. Inside the tests, Light::None still means this enum,
// because a name in front of :: is looked up among types and namespaces only, while Light(x, y)
// calls the method.
enum class Light { None, Inside, OnToolbar };

// The place is symbolic because the rows are built outside any fixture, before there is a table to
// give the target's coordinates. The test body turns it into numbers.
struct Expected {
    std::uint32_t flags;
    At at;
};

// The defaults describe a plain press: light inside the region, close to the last press, mouse
// mode, nothing held. A row names only what differs, and designated initialisers must keep the
// order of the fields.
struct FrameCase {
    std::string name;
    bool strokeActive = false;
    bool restart = false;
    bool lastPressNear = true; // last press within the dead zone of the light's point
    TrackingMode mode = TrackingMode::Mouse;
    bool toolbarVisible = true;
    bool menuOpen = false;
    bool handOverBlocked = false;
    Light light = Light::Inside;
    std::vector<Expected> events{};
    bool strokeAfter = true;
    bool mouseAfter = true;
    bool penAfter = false;
    bool eraserAfter = false;
    std::int32_t result = 1;
};

// The press with glide when the cursor already stands on the target: one glide step there,
// the glide's final move, the move after 1 ms, then the press.
const std::vector<Expected> kGlidePress{
    {kMove, At::Target}, {kMove, At::Target}, {kMove, At::Target}, {kLeftDown, At::Zero}};
// Inside the dead zone the move goes to the stored last position and not to the light's new point,
// so pressing again nearby hits the same spot. The press carries zero coordinates, as the move
// before it has placed the cursor.
const std::vector<Expected> kPressInPlace{{kMove, At::LastPosition}, {kLeftDown, At::Zero}};

class MouseFrameTable : public MouseFixture, public ::testing::WithParamInterface<FrameCase> {};

// Sets up the whole state by hand, handles exactly one frame, then compares the events and every
// flag the frame may change. Setting the state directly lets a row start in mid-drag without
// playing the frames that lead there.
TEST_P(MouseFrameTable, EventsAndState) {
    const FrameCase& c = GetParam();
    // Inside the calibrated region, in the cell right of the centre; the toolbar case puts
    // the toolbar's rectangle over the light's screen point.
    const CameraPoint cam{300, 240};
    const ScreenPoint target = ScreenOf(cam.x, cam.y);
    // A marker that differs from the target. It is compared unconverted, because the stored last
    // position is already normalised; normalising it a second time would show up as a wrong event.
    const ScreenPoint lastPosition{1234, 4321};
    state.StrokeActive = c.strokeActive;
    // In mouse mode a stroke in progress is a button the handler holds.
    state.LeftButtonHeld = c.strokeActive;
    // The near point is 3 pixels off on both axes: 9 + 9 = 18, well under 400. Otherwise the last
    // press is the screen's origin, far outside the dead zone.
    state.LastPress = c.lastPressNear ? ScreenPoint{target.x + 3, target.y - 3} : ScreenPoint{};
    state.LastPosition = lastPosition;
    flags.MouseRestart = c.restart;
    flags.HandOverBlocked = c.handOverBlocked;
    toolbar.SetSelectedMode(c.mode);
    toolbar.SetVisible(c.toolbarVisible);
    toolbar.SetMenuOpen(c.menuOpen);
    // For the toolbar case this is a box reaching 5 pixels to each side of the target. Otherwise
    // it is a strip at the left edge, away from the light, so a visible toolbar alone does not
    // stop a hand-over.
    toolbar.SetToolbarRect(c.light == Light::OnToolbar
                               ? ScreenRect{target.x - 5, target.y - 5, target.x + 5, target.y + 5}
                               : ScreenRect{0, 0, 40, 300});
    // With the cursor already on the target a glide has a single step, so kGlidePress fits each
    // gliding row.
    injector.SetCursor(target);

    const std::int32_t result = c.light == Light::None ? Dark() : Light(cam.x, cam.y);

    std::vector<MouseInput> expected;
    for (const Expected& e : c.events) {
        // Only the target is a pixel position that needs normalising; the other two are sent as
        // they stand.
        const ScreenPoint at = e.at == At::Target         ? Norm(target)
                               : e.at == At::LastPosition ? lastPosition
                                                          : ScreenPoint{0, 0};
        expected.push_back(Event(e.flags, at));
    }
    EXPECT_EQ(injector.Events(), expected);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(state.StrokeActive.load(), c.strokeAfter);
    bool pressed = false;
    for (const Expected& e : c.events)
        pressed = pressed || e.flags == kLeftDown;
    // The button is held after a press in this frame, or when a drag was in progress and goes on.
    // A hand-over with nothing held leaves StrokeActive true but this flag false, so the two must
    // not be taken for the same thing.
    EXPECT_EQ(state.LeftButtonHeld.load(), pressed || (c.strokeActive && c.strokeAfter))
        << "a hand-over takes the light without a press";
    EXPECT_EQ(flags.MouseActive.load(), c.mouseAfter);
    EXPECT_EQ(flags.PenActive.load(), c.penAfter);
    EXPECT_EQ(flags.EraserActive.load(), c.eraserAfter);
    EXPECT_FALSE(flags.MouseRestart.load()) << "any press clears the restart";
    // The frame was given back: the ring has both slots free again.
    EXPECT_EQ(camera.ring.FreeSlots().Count(), 2);
}

// The rows show that a hand-over needs another mode selected, the light off any visible toolbar,
// no block and no open menu; failing one of these, the light presses as in mouse mode. A held
// button is first moved to the target and let go, which also ends the stroke. The row names become
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    MouseFrame, MouseFrameTable,
    ::testing::Values(FrameCase{.name = "PressInPlaceWithinDeadZone", .events = kPressInPlace},
                      FrameCase{.name = "FirstPressAfterStartGlidesEvenInDeadZone",
                                .restart = true,
                                .events = kGlidePress},
                      FrameCase{.name = "PressAwayFromLastPressGlides",
                                .lastPressNear = false,
                                .events = kGlidePress},
                      FrameCase{.name = "HeldInsideDeadZoneSendsNothing", .strokeActive = true},
                      FrameCase{.name = "HeldBeyondDeadZoneMoves",
                                .strokeActive = true,
                                .lastPressNear = false,
                                .events = {{kMove, At::Target}}},
                      FrameCase{.name = "LightOffReleasesAtLastPosition",
                                .strokeActive = true,
                                .light = Light::None,
                                .events = {{kLeftUp, At::LastPosition}},
                                .strokeAfter = false,
                                .result = 0},
                      FrameCase{.name = "DarkWhileReleasedSendsNothing",
                                .light = Light::None,
                                .strokeAfter = false,
                                .result = 0},
                      FrameCase{.name = "PenSelectedHiddenToolbarHandsOverWithoutPress",
                                .mode = TrackingMode::Pen,
                                .toolbarVisible = false,
                                .mouseAfter = false,
                                .penAfter = true},
                      FrameCase{.name = "EraserSelectedLightAwayFromToolbarHandsOver",
                                .mode = TrackingMode::Eraser,
                                .mouseAfter = false,
                                .eraserAfter = true},
                      FrameCase{.name = "HeldHandOverReleasesFirst",
                                .strokeActive = true,
                                .mode = TrackingMode::Pen,
                                .events = {{kMove, At::Target}, {kLeftUp, At::Zero}},
                                .strokeAfter = false,
                                .mouseAfter = false,
                                .penAfter = true},
                      FrameCase{.name = "HeldHandOverToEraserReleasesFirst",
                                .strokeActive = true,
                                .mode = TrackingMode::Eraser,
                                .toolbarVisible = false,
                                .events = {{kMove, At::Target}, {kLeftUp, At::Zero}},
                                .strokeAfter = false,
                                .mouseAfter = false,
                                .eraserAfter = true},
                      FrameCase{.name = "PenSelectedLightOnVisibleToolbarPresses",
                                .mode = TrackingMode::Pen,
                                .light = Light::OnToolbar,
                                .events = kPressInPlace},
                      FrameCase{.name = "HandOverBlockedPresses",
                                .mode = TrackingMode::Pen,
                                .handOverBlocked = true,
                                .events = kPressInPlace},
                      FrameCase{.name = "MenuOpenPresses",
                                .mode = TrackingMode::Eraser,
                                .menuOpen = true,
                                .events = kPressInPlace}),
    [](const auto& row) { return row.param.name; });

TEST_F(MouseFixture, PressWithGlideArmsTheTimerAndWaitsBeforePressing) {
    // The restart flag makes the press glide whatever the distance to the last press.
    flags.MouseRestart = true;
    const ScreenPoint target = ScreenOf(300, 240);
    injector.SetCursor({target.x - 30, target.y}); // three 10-pixel steps along the row
    ASSERT_EQ(Light(300, 240), 1);
    EXPECT_EQ(armed, (std::vector<milliseconds>{milliseconds(400)}));
    // One wait per glide step (x - 30, - 20, - 10, target), 1 ms, then 100 ms.
    EXPECT_EQ(waits,
              (std::vector<milliseconds>{milliseconds(1), milliseconds(1), milliseconds(1),
                                         milliseconds(1), milliseconds(1), milliseconds(100)}));
    const auto ev = injector.Events();
    // Four glide steps, the glide's final move, the move after 1 ms and the press make seven, so
    // index 5 is the last move and index 6 the press.
    ASSERT_EQ(ev.size(), 7u);
    EXPECT_EQ(ev[5], Event(kMove, Norm(target)));
    EXPECT_EQ(ev[6], Event(kLeftDown, {0, 0}));
    // LastPress is kept in screen pixels, for the dead-zone test, while LastPosition is kept
    // normalised, ready to be sent. Mixing the two would break both uses.
    EXPECT_EQ(state.LastPress, target);
    EXPECT_EQ(state.LastPosition, Norm(target));
}

TEST_F(MouseFixture, ReleaseHappensAtTheLatestLightEvenInsideTheDeadZone) {
    const ScreenPoint a = ScreenOf(300, 240);
    injector.SetCursor(a);
    ASSERT_EQ(Light(300, 240), 1); // first press after a start: glides
    const ScreenPoint b = ScreenOf(302, 241);
    // Guards the test's premise: if the table put b outside the zone, the silent frame below would
    // rightly send a move.
    ASSERT_LT((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y), 400) << "inside the zone";
    injector.Clear();
    // No event is sent, yet the frame still updates the last position to b. The release below
    // depends on that.
    ASSERT_EQ(Light(302, 241), 1);
    EXPECT_TRUE(injector.Events().empty());
    ASSERT_EQ(Dark(), 0);
    EXPECT_EQ(injector.Events(), (std::vector<MouseInput>{Event(kLeftUp, Norm(b))}));
    // Light again at the same place: the press comes in place, at the last light.
    injector.Clear();
    ASSERT_EQ(Light(302, 241), 1);
    EXPECT_EQ(injector.Events(),
              (std::vector<MouseInput>{Event(kMove, Norm(b)), Event(kLeftDown, {0, 0})}));
}

// The camera goes mid-drag: no dark frame will come to let go of the button, so the watchdog
// (or the exit) releases it; the drag is over, and the light's return presses anew.
TEST_F(MouseFixture, AHeldButtonIsReleasedFromOutsideOnceAndTheNextLightPressesAgain) {
    const ScreenPoint a = ScreenOf(300, 240);
    injector.SetCursor(a);
    ASSERT_EQ(Light(300, 240), 1);
    ASSERT_TRUE(state.LeftButtonHeld.load());
    injector.Clear();

    EXPECT_TRUE(emu.ReleaseHeldButton());
    // This release carries zero coordinates and so happens where the cursor is, unlike the one for
    // a dark frame, which carries the last position.
    EXPECT_EQ(injector.Events(), (std::vector<MouseInput>{Event(kLeftUp, {0, 0})}));
    EXPECT_FALSE(state.StrokeActive.load());
    EXPECT_FALSE(emu.ReleaseHeldButton()) << "released once";
    // The still cursor no longer right-clicks: nothing is held.
    emu.RightClickTimer();
    // Two ticks are needed: the first may only take a sample, and the second would click if a
    // stroke were still active. The count of one below is the release alone.
    emu.RightClickTimer();
    EXPECT_EQ(injector.Events().size(), 1u);

    injector.Clear();
    // The release from outside leaves the last press and last position as they were, so the same
    // light falls in the dead zone and presses without a glide.
    ASSERT_EQ(Light(300, 240), 1);
    EXPECT_EQ(injector.Events(),
              (std::vector<MouseInput>{Event(kMove, Norm(a)), Event(kLeftDown, {0, 0})}))
        << "the light that comes back presses in place";
    injector.Clear();
    ASSERT_EQ(Dark(), 0);
    EXPECT_EQ(injector.Events(), (std::vector<MouseInput>{Event(kLeftUp, Norm(a))}));
    EXPECT_FALSE(emu.ReleaseHeldButton());
}

// The result is 0, as for a dark frame, but the drag goes on and no release is sent. Ending the
// stroke here would drop a drag whenever a frame was missed.
TEST_F(MouseFixture, NoFrameReturnsAtOnce) {
    FrameRing closed; // no semaphores: every acquire fails
    CGrabberCallback grabber(closed);
    MouseEmulator lone(grabber, calibration, settings, toolbar, flags, state, injector);
    state.StrokeActive = true;
    EXPECT_EQ(lone.MouseFrame(), 0);
    EXPECT_TRUE(injector.Events().empty());
    EXPECT_TRUE(state.StrokeActive.load()) << "a missed frame is not a dark frame";
}

// A display change to a larger screen: once the mapping is rebuilt for it, the events are
// normalised over the new size, so the pointer reaches the part of the screen that the old
// one did not have.
TEST(MouseAfterDisplayChange, ThePointerReachesTheGrownPartOfTheScreen) {
    testing::TestCamera camera;
    ActiveCalibration calibration;
    testing::BuildAxisTable(calibration, 800, 600);
    SettingsStore settings;
    ToolbarModel toolbar;
    ModeFlags flags;
    flags.MouseActive = true;
    FrameHandlerState state;
    // An active stroke avoids the press and its glide, so the frame gives one plain move to the
    // light.
    state.StrokeActive = true; // dragging: every frame away from the last press moves
    RecordingInputInjector injector(800, 600);
    MouseEmulator emu(camera.grabber, calibration, settings, toolbar, flags, state, injector, {},
                      [](milliseconds) {});

    // The new size goes into the points first, then Rebuild makes the current mapping from them.
    // The lookup below must come after it, or it would still give points on the 800 by 600 screen.
    calibration.Points().ScreenWidth = 1024;
    calibration.Points().ScreenHeight = 768;
    (void)calibration.Rebuild(false);
    injector.SetScreenSize(1024, 768);

    const LookupResult far = calibration.Current()->Lookup(450, 420);
    ASSERT_EQ(far.Status, LookupStatus::Mapped);
    // Makes sure the point lies beyond the old screen on both axes. Normalised over the old width,
    // a pixel at x = 850 would land near 850 * 1024 / 800 = 1088, off even the new screen.
    ASSERT_GE(far.Point.x, 800);
    ASSERT_GE(far.Point.y, 600);
    camera.Feed(TestFrame().Spot(450, 420));
    ASSERT_EQ(emu.MouseFrame(), 1);
    EXPECT_EQ(injector.CursorPos(), (ScreenPoint{far.Point.x, far.Point.y}));
}

// --- outside the calibrated region -------------------------------------------------------

struct OutsideCase {
    std::string name;
    CameraPoint light{};
    // With 1 the side bands do nothing, while the top zone still right-clicks.
    std::int32_t operationMode = 0;
    bool mouseActive = true;
    bool rightClick = false;
    int switches = 0;
    std::vector<std::int32_t> gestures{};
};

class OutsideTable : public MouseFixture, public ::testing::WithParamInterface<OutsideCase> {};

// An outside light acts in two stages: the lit frame only records the sighting, and the dark frame
// after it carries out the action and clears the record.
TEST_P(OutsideTable, ActsWhenTheLightGoesOff) {
    const OutsideCase& c = GetParam();
    settings.OperationMode = c.operationMode;
    flags.MouseActive = c.mouseActive;
    // Unrelated to the light's place, because the right click must happen where the cursor stands;
    // an outside light has no screen point of its own.
    const ScreenPoint cursor{600, 500};
    injector.SetCursor(cursor);

    ASSERT_EQ(Light(c.light.x, c.light.y), 1);
    EXPECT_TRUE(injector.Events().empty()) << "nothing happens while the light is there";
    EXPECT_TRUE(state.OutsideSeen.load());
    ASSERT_EQ(Dark(), 0);

    std::vector<MouseInput> expected;
    if (c.rightClick)
        expected = {Event(kRightDown, Norm(cursor)), Event(kRightUp, Norm(cursor))};
    EXPECT_EQ(injector.Events(), expected);
    EXPECT_EQ(switches, c.switches);
    EXPECT_EQ(gestures, c.gestures);
    EXPECT_FALSE(state.OutsideSeen.load());
    EXPECT_FALSE(state.StrokeActive.load());
}

// Top and bottom right-click; the left and right bands pass 1 and 3 to the gesture hook. Outside
// mouse mode the top zone does both things: it asks for the switch once and still clicks.
INSTANTIATE_TEST_SUITE_P(
    Zones, OutsideTable,
    ::testing::Values(
        OutsideCase{.name = "TopZoneRightClicks", .light = {270, 10}, .rightClick = true},
        OutsideCase{.name = "BottomZoneRightClicks", .light = {270, 470}, .rightClick = true},
        OutsideCase{.name = "TopZoneOutsideMouseModeSwitchesToMouse",
                    .light = {270, 10},
                    .mouseActive = false,
                    .rightClick = true,
                    .switches = 1},
        OutsideCase{.name = "LeftBandGoesToTheToolbar", .light = {10, 240}, .gestures = {1}},
        OutsideCase{.name = "RightBandGoesToTheToolbar", .light = {630, 240}, .gestures = {3}},
        OutsideCase{
            .name = "LeftBandInMouseOnlyModeDoesNothing", .light = {10, 240}, .operationMode = 1},
        OutsideCase{.name = "TopZoneInMouseOnlyModeStillRightClicks",
                    .light = {270, 10},
                    .operationMode = 1,
                    .rightClick = true}),
    [](const auto& row) { return row.param.name; });

// Sets the zone and calls the action directly, without any frame. The middle zone passes on 2
// through the same hook as the bands and injects nothing.
TEST_F(MouseFixture, MiddleZoneGoesToTheToolbarWhichIgnoresIt) {
    state.OutsideZone = outside_zone::Middle;
    emu.OutsideAction();
    EXPECT_EQ(gestures, (std::vector<std::int32_t>{2}));
    EXPECT_TRUE(injector.Events().empty());
}

TEST_F(MouseFixture, OutsideSightingsAreIgnoredWhileHeldOrWithAMenuOpen) {
    // Held: the sighting is not recorded; the light going off only releases.
    const ScreenPoint a = ScreenOf(300, 240);
    injector.SetCursor(a);
    ASSERT_EQ(Light(300, 240), 1);
    // The frame still counts as lit, so the drag goes on, but the last position stays at a. That
    // is why the release below lands there and not somewhere outside.
    ASSERT_EQ(Light(270, 10), 1);
    EXPECT_FALSE(state.OutsideSeen.load());
    injector.Clear();
    ASSERT_EQ(Dark(), 0);
    EXPECT_EQ(injector.Events(), (std::vector<MouseInput>{Event(kLeftUp, Norm(a))}));

    injector.Clear();
    toolbar.SetMenuOpen(true);
    ASSERT_EQ(Light(270, 10), 1);
    EXPECT_FALSE(state.OutsideSeen.load());
    ASSERT_EQ(Dark(), 0);
    EXPECT_TRUE(injector.Events().empty());
}

// --- the right-click timer ---------------------------------------------------------------

struct TimerCase {
    std::string name;
    ScreenPoint moveBy;
    bool strokeActive = true;
    TrackingMode mode = TrackingMode::Mouse;
    bool clicks = false;
};

class RightClickTable : public MouseFixture, public ::testing::WithParamInterface<TimerCase> {};

// Needs two ticks, since stillness is judged against the cursor position sampled by an earlier
// one.
TEST_P(RightClickTable, ClicksWhenTheHeldCursorStaysStill) {
    const TimerCase& c = GetParam();
    const ScreenPoint start{500, 400};
    injector.SetCursor(start);
    state.StrokeActive = c.strokeActive;
    toolbar.SetSelectedMode(c.mode);
    emu.RightClickTimer(); // first tick samples
    injector.Clear();
    const ScreenPoint now{start.x + c.moveBy.x, start.y + c.moveBy.y};
    injector.SetCursor(now);
    emu.RightClickTimer();

    std::vector<MouseInput> expected;
    if (c.clicks)
        expected = {Event(kRightDown, Norm(now)), Event(kRightUp, Norm(now))};
    EXPECT_EQ(injector.Events(), expected);
    // A click keeps the old sample, so the next tick clicks again; otherwise it moves on.
    EXPECT_EQ(state.CursorBefore, c.clicks ? start : now);
}

// The limit applies to each axis by itself, under 5 pixels. The move (4, -4) clicks although its
// straight-line length is about 5.7.
INSTANTIATE_TEST_SUITE_P(
    Ticks, RightClickTable,
    ::testing::Values(TimerCase{.name = "StillClicks", .moveBy = {0, 0}, .clicks = true},
                      TimerCase{.name = "FourPixelsClicks", .moveBy = {4, -4}, .clicks = true},
                      TimerCase{.name = "FivePixelsAcrossDoesNot", .moveBy = {5, 0}},
                      TimerCase{.name = "FivePixelsDownDoesNot", .moveBy = {0, -5}},
                      TimerCase{.name = "NotHeldDoesNot", .moveBy = {0, 0}, .strokeActive = false},
                      TimerCase{
                          .name = "PenModeDoesNot", .moveBy = {0, 0}, .mode = TrackingMode::Pen}),
    [](const auto& row) { return row.param.name; });

TEST_F(MouseFixture, StillPenRightClicksOnEveryTick) {
    injector.SetCursor({100, 100});
    state.StrokeActive = true;
    for (int tick = 0; tick < 4; ++tick)
        emu.RightClickTimer();
    // The first tick only samples; the other three each send a button down and a button up, 3 * 2
    // = 6.
    EXPECT_EQ(injector.Events().size(), 6u) << "ticks 2, 3 and 4 click";
}

// --- the glide ---------------------------------------------------------------------------

struct GlideCase {
    std::string name;
    ScreenPoint from;
    ScreenPoint to;
    std::int32_t speed;
    std::vector<ScreenPoint> steps; // the target's final move follows them
};

class GlideTable : public MouseFixture, public ::testing::WithParamInterface<GlideCase> {};

// The final move to the target is sent even when the last step already reached it, so there is one
// event more than there are steps. Each step is followed by a wait of 1 ms, the final move by
// none.
TEST_P(GlideTable, MovesInAStraightLine) {
    const GlideCase& c = GetParam();
    settings.MouseDownMoveSpeed = c.speed;
    injector.SetCursor(c.from);
    emu.Glide(c.to);
    std::vector<MouseInput> expected;
    for (const ScreenPoint& p : c.steps)
        expected.push_back(Event(kMove, Norm(p)));
    expected.push_back(Event(kMove, Norm(c.to)));
    EXPECT_EQ(injector.Events(), expected);
    EXPECT_EQ(waits, std::vector<milliseconds>(c.steps.size(), milliseconds(1)));
}

// Steps follow the longer axis and the other coordinate is cut to a whole pixel: from (0, 0) to
// (30, 20) in steps of 10, y is 10 * 20 / 30 = 6, then 13, then 20. For a distance of 25 the steps
// end at 20, since 30 would overshoot, and the final move covers the last 5 pixels. A speed of
// zero or less counts as 1, so the glide always ends.
INSTANTIATE_TEST_SUITE_P(
    Lines, GlideTable,
    ::testing::Values(
        GlideCase{"AlongARowRight",
                  {100, 200},
                  {130, 200},
                  10,
                  {{100, 200}, {110, 200}, {120, 200}, {130, 200}}},
        GlideCase{"AlongAColumnUp",
                  {50, 300},
                  {50, 270},
                  10,
                  {{50, 300}, {50, 290}, {50, 280}, {50, 270}}},
        GlideCase{"StepsThatDoNotDivideStopShort", {0, 0}, {25, 0}, 10, {{0, 0}, {10, 0}, {20, 0}}},
        GlideCase{"DiagonalStepsAlongXTruncating",
                  {0, 0},
                  {30, 20},
                  10,
                  {{0, 0}, {10, 6}, {20, 13}, {30, 20}}},
        GlideCase{"SteepStepsAlongY", {10, 10}, {13, 40}, 15, {{10, 10}, {11, 25}, {13, 40}}},
        GlideCase{"BackwardsDiagonal", {40, 40}, {20, 30}, 10, {{40, 40}, {30, 35}, {20, 30}}},
        GlideCase{"AlreadyThere", {70, 70}, {70, 70}, 10, {{70, 70}}},
        GlideCase{"SpeedZeroStepsOnePixel", {0, 5}, {3, 5}, 0, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}},
        GlideCase{
            "NegativeSpeedStepsOnePixel", {3, 5}, {0, 5}, -7, {{3, 5}, {2, 5}, {1, 5}, {0, 5}}}),
    [](const auto& row) { return row.param.name; });

} // namespace
} // namespace brivanta
