// SPDX-License-Identifier: GPL-3.0-or-later
// Calibration as a user does it, on a real X server with a tray host: the calibration item of
// the tray menu, the prompt answered with OK, and then the test looks at the screen, finds
// the target drawn in the current style, holds the simulated pen on its centre until it is
// drawn done, and goes on until all 13 are taken. Afterwards the pointer must go where the
// pen is. A camera whose picture is turned by 180 degrees and a second choice of the item
// during a run each show their notice and start again from the first target.
#include "AppHarness.h"
#include "CompositorHost.h"
#include "PenRig.h"

#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
constexpr auto kSeeTarget = 5s;  // for a target to appear or change its style
constexpr auto kNotice = 2s;     // how long a notice stays up before the new run
constexpr int kMaxPointingError = 15; // screen pixels, see PointsWhereThePenIs
constexpr double kMaxPreciseError = 5.0;  // screen pixels, the precise mapping
constexpr double kMeanPreciseError = 2.0;
const std::string kRunning = "brivanta.shell: running";
const std::string kRunStarted = "brivanta.calibration: calibration started";
const std::string kComplete = "brivanta.calibration: calibration complete: 13 points taken";
const std::string kTurned =
    "brivanta.calibration: picture turned by 180 degrees: projection method now ";
const std::string kSensorWrite = "brivanta.calibration: sensor orientation for Flip=";
const std::string kRestarted = "brivanta.calibration: calibration restarted from the menu";
const std::string kMessageBox = "brivanta.ui:";

struct Colour {
    unsigned char r, g, b;
    bool operator==(const Colour&) const = default;
};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kGreen{0, 255, 0};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kBlack{0, 0, 0};

/// A target square as it is on the screen, outline included.
struct Square {
    int left = 0, top = 0, width = 0, height = 0;
    int CentreX() const { return left + width / 2; }
    int CentreY() const { return top + height / 2; }
    bool SamePlace(const Square& o) const {
        return std::abs(left - o.left) <= 2 && std::abs(top - o.top) <= 2;
    }
    std::string Text() const {
        return std::to_string(width) + "x" + std::to_string(height) + " at " +
               std::to_string(left) + "," + std::to_string(top);
    }
};

Colour Pixel(const WindowImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return {1, 2, 3}; // no style colour
    const auto p = image.At(x, y);
    return {p[0], p[1], p[2]};
}

/// The squares on the screen outlined in pen and filled with brush, 14 to 20 pixels a side:
/// the targets drawn in one style. Found by their top-left corner, an outline of pen all
/// round and brush inside each corner, so that a target stands out also where what lies
/// around it has the pen's colour (a white done target over the toolbar's white).
std::vector<Square> FindSquares(const WindowImage& image, Colour pen, Colour brush) {
    std::vector<Square> found;
    const auto outlined = [&](int x, int y, int side) {
        for (int i = 0; i < side; ++i)
            if (!(Pixel(image, x + i, y) == pen) || !(Pixel(image, x + i, y + side - 1) == pen) ||
                !(Pixel(image, x, y + i) == pen) || !(Pixel(image, x + side - 1, y + i) == pen))
                return false;
        return Pixel(image, x + side - 2, y + 1) == brush &&
               Pixel(image, x + 1, y + side - 2) == brush &&
               Pixel(image, x + side - 2, y + side - 2) == brush;
    };
    for (int y = 0; y + 1 < image.height; ++y)
        for (int x = 0; x + 1 < image.width; ++x) {
            if (!(Pixel(image, x, y) == pen) || !(Pixel(image, x + 1, y + 1) == brush))
                continue;
            for (int side = 14; side <= 20; ++side)
                if (outlined(x, y, side)) {
                    found.push_back({x, y, side, side});
                    break;
                }
        }
    return found;
}

std::vector<Square> CurrentTargets(const WindowImage& image) {
    return FindSquares(image, kRed, kGreen);
}
std::vector<Square> DoneTargets(const WindowImage& image) {
    return FindSquares(image, kWhite, kBlack);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Within 3 s no target, current or done, is on the screen any more.
bool TargetsWiped() {
    return WaitUntil(
        [] {
            const WindowImage s = CaptureScreen();
            return CurrentTargets(s).empty() && DoneTargets(s).empty();
        },
        3s);
}

/// The calibration dialog's caption, the same for the prompt and the notices, written for
/// WindowsNamed and PressKeyIn: they hand the title to xdotool as a regular expression, and
/// the English caption ends in a question mark.
// The projection-method dialog's title (the window helpers match titles exactly).
std::string DialogCaption() { return EnglishText("Calibration Msg", "Projection Method"); }

class CalibrationDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
    }

    void TearDown() override {
        if (camera && app) {
            camera->Send("off");
            std::this_thread::sleep_for(500ms);
        }
    }

    // Starts Brivanta on a pensim camera with the shipped settings: every calibration point 0.
    // `mapping` is the "Calibration Mapping" to use.
    void Start(std::vector<std::string> pensimOptions = {}, const char* mapping = "0") {
        camera = std::make_unique<PenCameraWith>(box, std::move(pensimOptions));
        ASSERT_TRUE(ConfigureUncalibratedPenCamera(box, camera->Fifo()));
        ASSERT_TRUE(ProfileFile((box.ProgramDir() / "Setting.ini").string())
                        .WriteString("SETTING", "Calibration Mapping", mapping));
        ASSERT_TRUE(ProfileFile((box.ProgramDir() / "Setting.ini").string())
                        .WriteString("SETTING", "Monitor", monitor));
        ASSERT_EQ(Stored("Calibration 1-x"), "0");
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log() << camera->Log();
    }

    std::string Stored(const std::string& key) const {
        return ProfileFile((box.ProgramDir() / "Setting.ini").string())
            .GetString("SETTING", key, "", 64);
    }

    // The tray menu's first item.
    void ChooseCalibration() {
        ASSERT_TRUE(OpenTrayMenu(*app)) << app->Log();
        Xdotool("key Down");
        Xdotool("key Return");
    }

    // The calibration item, then OK (the desktop method is checked) on its prompt.
    void BeginCalibration() {
        const int runs = app->CountInLog(kRunStarted);
        ASSERT_NO_FATAL_FAILURE(ChooseCalibration());
        ASSERT_TRUE(WaitUntil([] { return !WindowsNamed(DialogCaption(), true).empty(); }, 5s))
            << "the prompt\n" << app->Log();
        int promptX = -1, promptY = -1;
        const std::vector<std::string> prompt = WindowsNamed(DialogCaption(), true);
        if (!prompt.empty())
            (void)std::sscanf(Xdotool("getwindowgeometry " + prompt.back()).c_str(),
                              "Window %*s Position: %d,%d", &promptX, &promptY);
        EXPECT_GE(promptX, monitorLeft) << "the prompt is not on the monitor";
        EXPECT_LT(promptX, monitorLeft + screen.width) << "the prompt is not on the monitor";
        ASSERT_TRUE(PressKeyIn(DialogCaption(), "Return"));
        ASSERT_TRUE(WaitUntil([&] { return app->CountInLog(kRunStarted) > runs; }, 5s))
            << app->Log();
    }

    // Waits until exactly one target is drawn in the current style and returns it.
    std::optional<Square> SeeCurrentTarget(std::chrono::milliseconds limit = kSeeTarget) {
        std::optional<Square> seen;
        WaitUntil(
            [&] {
                const std::vector<Square> current = CurrentTargets(CaptureScreen());
                if (current.size() == 1)
                    seen = current.front();
                return seen.has_value();
            },
            limit);
        return seen;
    }

    // The user's part of one target: the pen on its centre until it is drawn done (or, for
    // the last, until the run is complete: the repaint that ends it wipes the targets), then
    // the pen off. Returns the target.
    std::optional<Square> TakeTarget(bool last) {
        const std::optional<Square> target = SeeCurrentTarget();
        if (!target) {
            ADD_FAILURE() << "no current target on the screen\n" << app->Log();
            return target;
        }
        EXPECT_GE(target->left, monitorLeft) << target->Text() << " is not on the monitor";
        EXPECT_LE(target->left + target->width, monitorLeft + screen.width)
            << target->Text() << " is not on the monitor";
        camera->Send("on " + At(target->CentreX() - monitorLeft, target->CentreY()));
        const bool done = WaitUntil(
            [&] {
                if (last && app->CountInLog(kComplete) > 0)
                    return true;
                for (const Square& s : DoneTargets(CaptureScreen()))
                    if (s.SamePlace(*target))
                        return true;
                return false;
            },
            kSeeTarget);
        camera->Send("off");
        EXPECT_TRUE(done) << "target " << target->Text() << " not taken\n" << app->Log();
        return done ? target : std::nullopt;
    }

    // The dialog as a notice: it is up, without its radio buttons, OK and Cancel, and shows
    // a text of one line (oneLine) or of several. The texts cannot be read back from the
    // screen, but their lengths differ: "recalibration" fits one line of the dialog, "error"
    // needs three ("correct", the prompt's, two).
    void ExpectNoticeWithoutButtons(bool oneLine) {
        std::vector<std::string> ids;
        ASSERT_TRUE(WaitUntil([&] { return !(ids = WindowsNamed(DialogCaption(), true)).empty(); },
                              kNotice))
            << "the notice\n" << app->Log();
        std::this_thread::sleep_for(200ms); // the first paint
        const WindowImage notice = CaptureWindow(ids.back());
        ASSERT_GT(notice.width, 0);
        // Below the text, where the prompt has its buttons, there is only background; the
        // text is dark on the light dialog background. The dialog's size follows its font,
        // so the text's height is measured against it: one line is about a twelfth of it.
        const Colour background = Pixel(notice, 2, notice.height - 2);
        int marks = 0;
        int firstDark = -1;
        int lastDark = -1;
        for (int y = 0; y < notice.height; ++y)
            for (int x = 0; x < notice.width; ++x) {
                const Colour c = Pixel(notice, x, y);
                if (y >= notice.height * 2 / 5 && !(c == background))
                    ++marks;
                if (c.r + c.g + c.b < 200) {
                    firstDark = firstDark < 0 ? y : firstDark;
                    lastDark = y;
                }
            }
        EXPECT_EQ(marks, 0) << "buttons on the notice";
        ASSERT_GE(firstDark, 0) << "no text on the notice";
        const int textHeight = lastDark - firstDark + 1;
        if (oneLine)
            EXPECT_LE(textHeight, notice.height / 8) << "one line of text";
        else
            EXPECT_GE(textHeight, notice.height / 5) << "several lines of text";
    }

    // After a notice: the dialog goes away and a new run shows the first target, nothing done.
    void ExpectNewRunFromTheFirstTarget(int runsBefore, const Square& first) {
        EXPECT_TRUE(WaitUntil([] { return WindowsNamed(DialogCaption(), true).empty(); },
                              kNotice + 3s))
            << "the notice stays";
        ASSERT_TRUE(WaitUntil([&] { return app->CountInLog(kRunStarted) > runsBefore; }, 5s))
            << app->Log();
        const std::optional<Square> current = SeeCurrentTarget();
        ASSERT_TRUE(current.has_value());
        EXPECT_TRUE(current->SamePlace(first)) << current->Text() << " instead of " << first.Text();
        EXPECT_TRUE(WaitUntil([] { return DoneTargets(CaptureScreen()).empty(); }, 3s))
            << "targets of the old run are still drawn done";
    }

    // The current target, on each of 10 screenshots over a second, while a window elsewhere
    // changes all the time.
    void ExpectCurrentTargetStays() {
        const BusyWindow busy(screen.width / 2 - 150, screen.height / 4, 60, 40);
        const std::optional<Square> target = SeeCurrentTarget();
        ASSERT_TRUE(target.has_value()) << app->Log();
        int missing = 0;
        for (int i = 0; i < 10; ++i) {
            bool seen = false;
            for (const Square& s : CurrentTargets(CaptureScreen()))
                seen = seen || s.SamePlace(*target);
            missing += seen ? 0 : 1;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(missing, 0) << "the current target is missing from " << missing
                              << " of 10 screenshots";
    }

    // All 13 targets taken with the pen, as a user does; then the targets are wiped.
    // afterTarget, when given, runs after each target with its number.
    void CalibrateThroughTheScreen(const std::function<void(int)>& afterTarget = {}) {
        ASSERT_NO_FATAL_FAILURE(BeginCalibration());
        std::vector<Square> taken;
        for (int n = 1; n <= 13; ++n) {
            SCOPED_TRACE("target " + std::to_string(n));
            const std::optional<Square> t = TakeTarget(n == 13);
            ASSERT_TRUE(t.has_value());
            for (const Square& before : taken)
                EXPECT_FALSE(before.SamePlace(*t)) << t->Text() << " was taken before";
            taken.push_back(*t);
            std::printf("target %2d: %s\n", n, t->Text().c_str());
            if (afterTarget)
                afterTarget(n);
        }
        ASSERT_TRUE(app->WaitForLog(kComplete, 5s)) << app->Log();
    }

    struct Pointing {
        double mean = 0;
        double worst = 0;
        int count = 0;
    };

    // The pen held on a grid of columns x rows screen points, one after another: where the
    // pointer comes to rest each time, against where the pen is. Every error must stay within
    // `bound`. The pen held still makes right clicks: a window over the whole screen takes
    // them, so no desktop menu opens under the pointer.
    Pointing MeasurePointing(int columns, int rows, double bound) {
        ClickRecorder cover(box, monitorLeft, 0, screen.width, screen.height);
        EXPECT_TRUE(cover.WaitReady(10s));
        Pointing p;
        double sum = 0;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                const int x = screen.width * (2 * i + 1) / (2 * columns);
                const int y = screen.height * (2 * j + 1) / (2 * rows);
                camera->Send("off");
                camera->Send("on " + At(x, y));
                // Near first, then still for a moment: where the pointer rests.
                const bool near = WaitPointerNear(monitorLeft + x, y, 40, 5s);
                PointerPos last = PointerPosition();
                int still = 0;
                WaitUntil(
                    [&] {
                        const PointerPos now = PointerPosition();
                        still = (now.x == last.x && now.y == last.y) ? still + 1 : 0;
                        last = now;
                        return still >= 4;
                    },
                    3s);
                last.x -= monitorLeft; // the pointer on the monitor
                const double error = std::hypot(last.x - x, last.y - y);
                EXPECT_TRUE(near) << "pen at " << x << "," << y << ", pointer at " << last.x
                                  << "," << last.y;
                EXPECT_LE(error, bound)
                    << "pen at " << x << "," << y << ", pointer at " << last.x << "," << last.y;
                sum += error;
                p.worst = std::max(p.worst, error);
                ++p.count;
            }
        camera->Send("off");
        // Until the pen's release has arrived, the pointer resting may still make a right
        // click; the cover must take that one too.
        std::this_thread::sleep_for(1s);
        p.mean = p.count > 0 ? sum / p.count : 0;
        std::printf("pointing error over %d points: mean %.1f px, max %.1f px\n", p.count, p.mean,
                    p.worst);
        RecordProperty("MeanPointingError", std::to_string(p.mean));
        RecordProperty("MaxPointingError", std::to_string(p.worst));
        return p;
    }

    ScreenExtent screen; // of the monitor the program works on
    int monitorLeft = 0; // its left edge on the X screen
    std::string monitor; // the setting "Monitor"
    Sandbox box;
    TrayHost tray;
    std::unique_ptr<PenCameraWith> camera;
    std::unique_ptr<AppProcess> app;
};

// The pointing error that is left is the calibration's own: a target is measured once, at
// camera-pixel resolution (one camera pixel is about two screen pixels here), and the
// mapping interpolates between 13 points across a keystoned picture. A few pixels is what a
// good calibration gives; 15 leaves room for that and still fails a target stored in the
// wrong slot, a swapped axis or a mapping built from the points of another run, which all
// miss by tens of pixels or more.
TEST_F(CalibrationDisplay, ThirteenTargetsTakenByThePenMakeThePointerFollowIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(CalibrateThroughTheScreen());
    EXPECT_TRUE(TargetsWiped()) << "the targets are wiped at the end";

    for (int i = 1; i <= 9; ++i)
        for (const char* axis : {"-x", "-y"})
            EXPECT_NE(Stored("Calibration " + std::to_string(i) + axis), "0") << i << axis;
    for (int i = 1; i <= 4; ++i)
        for (const char* axis : {"-x", "-y"})
            EXPECT_NE(Stored("Calibration_2 " + std::to_string(i) + axis), "0") << i << axis;
    EXPECT_EQ(Stored("Projector Position"), "0");

    // Mouse mode again.
    MeasurePointing(5, 4, kMaxPointingError);
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

// The precise mapping on pensim's default camera drawing the spot between pixels, as a real
// sensor sees it: after the same calibration through the screen, over a grid of 10 x 10
// points, the pointer rests a mean 2 and at most 5 screen pixels from the pen, and the log
// gives the calibration's own estimate of its accuracy.
// A panel along the bottom edge that repaints itself all the time (a clock, a load meter), as
// IceWM's taskbar does, under the bottom row of targets: they stay on the screen over it.
TEST_F(CalibrationDisplay, TargetsOverAPanelThatRepaintsItselfStayOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const BusyWindow panel(0, screen.height - 40, screen.width, 40);
    ASSERT_NO_FATAL_FAILURE(CalibrateThroughTheScreen([&](int n) {
        if (n == 6)
            ExpectCurrentTargetStays(); // the first of the bottom row
    }));
    EXPECT_TRUE(TargetsWiped()) << "the targets are wiped at the end";
    EXPECT_TRUE(WindowsNamed("Brivanta Target", true).empty());
}

TEST_F(CalibrationDisplay, PreciseMappingPointsWithinAFewPixelsOfThePen) {
    ASSERT_NO_FATAL_FAILURE(Start({"--camera", "ideal"}, "1"));
    ASSERT_NO_FATAL_FAILURE(CalibrateThroughTheScreen());
    EXPECT_TRUE(app->WaitForLog("brivanta.calibration: calibration quality: the screen covers",
                                1s))
        << app->Log();
    const Pointing p = MeasurePointing(10, 10, kMaxPreciseError);
    EXPECT_EQ(p.count, 100);
    EXPECT_LE(p.mean, kMeanPreciseError);
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

// With a scale factor the toolkit measures the screen in larger pixels than X does. The
// targets, the mapping and the pointer keep to the screen's own pixels all the same.
// The toolbar keeps its icons at their own size in screen pixels too, so it leaves the tray
// icon free to click.
TEST_F(CalibrationDisplay,
       WithAScaleFactorOfTwoTheTargetsAndThePointerKeepToTheScreensPixels) {
    box.AddEnvironment("QT_SCALE_FACTOR=2");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(BeginCalibration());
    // The grid targets of the default geometry (16-pixel squares 10 pixels from the edges).
    const int gx = (screen.width - 2 * 10 - 3 * 16) / 2;
    const int gy = (screen.height - 3 * 16 - 2 * 10) / 2;
    for (int n = 1; n <= 13; ++n) {
        SCOPED_TRACE("target " + std::to_string(n));
        const std::optional<Square> t = TakeTarget(n == 13);
        ASSERT_TRUE(t.has_value());
        if (n > 9)
            continue;
        const int row = (n - 1) / 3;
        const int step = (n - 1) % 3;
        const int column = row == 1 ? 2 - step : step;
        EXPECT_NEAR(t->left, 10 + column * (16 + gx), 2) << t->Text();
        EXPECT_NEAR(t->top, 10 + row * (16 + gy), 2) << t->Text();
    }
    ASSERT_TRUE(app->WaitForLog(kComplete, 5s)) << app->Log();
    EXPECT_EQ(Stored("Calibration-Screen-x"), std::to_string(screen.width));

    ClickRecorder cover(box, 0, 0, screen.width, screen.height);
    ASSERT_TRUE(cover.WaitReady(10s));
    for (const auto& [x, y] : {std::pair{screen.width / 2, screen.height / 2},
                               std::pair{screen.width * 9 / 10, screen.height * 7 / 8},
                               std::pair{screen.width / 10, screen.height / 8}}) {
        camera->Send("off");
        camera->Send("on " + At(x, y));
        EXPECT_TRUE(WaitPointerNear(x, y, kMaxPointingError, 5s))
            << "pen at " << x << "," << y << ", pointer at " << PointerPosition().x << ","
            << PointerPosition().y;
    }
    camera->Send("off");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

TEST_F(CalibrationDisplay, APictureTurnedBy180DegreesFlipsTheMethodAndStartsAgain) {
    ASSERT_NO_FATAL_FAILURE(Start({"--rotate180"}));
    ASSERT_EQ(Stored("Flip"), "0");
    ASSERT_NO_FATAL_FAILURE(BeginCalibration());

    // Twice: the sensor cannot be written here, so the picture stays turned and the method
    // goes back and forth.
    for (const char* flip : {"1", "0"}) {
        SCOPED_TRACE(std::string("Flip becomes ") + flip);
        const std::optional<Square> first = SeeCurrentTarget();
        ASSERT_TRUE(first.has_value()) << app->Log();
        const int runs = app->CountInLog(kRunStarted);
        const std::string turned = kTurned + (flip == std::string("1") ? "ceiling" : "desktop");
        camera->Send("on " + At(first->CentreX(), first->CentreY()));
        ASSERT_TRUE(app->WaitForLog(turned, 5s)) << app->Log();
        camera->Send("off");
        EXPECT_EQ(Stored("Flip"), flip);
        EXPECT_TRUE(app->WaitForLog(kSensorWrite + flip, 1s)) << "the sensor write\n" << app->Log();
        ASSERT_NO_FATAL_FAILURE(ExpectNoticeWithoutButtons(false));
        ASSERT_NO_FATAL_FAILURE(ExpectNewRunFromTheFirstTarget(runs, *first));
    }
    EXPECT_EQ(app->CountInLog(kComplete), 0);
    EXPECT_EQ(Stored("Calibration 1-x"), "0") << "nothing stored";
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

TEST_F(CalibrationDisplay, TheItemChosenDuringARunStartsItAgainFromTheFirstTarget) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(BeginCalibration());
    std::optional<Square> first;
    for (int n = 1; n <= 4; ++n) {
        const std::optional<Square> t = TakeTarget(false);
        ASSERT_TRUE(t.has_value());
        if (n == 1)
            first = t;
    }
    ASSERT_TRUE(SeeCurrentTarget().has_value()) << "the fifth target";

    const int runs = app->CountInLog(kRunStarted);
    ASSERT_NO_FATAL_FAILURE(ChooseCalibration());
    ASSERT_TRUE(app->WaitForLog(kRestarted, 5s)) << app->Log();
    ASSERT_NO_FATAL_FAILURE(ExpectNoticeWithoutButtons(true));
    ASSERT_NO_FATAL_FAILURE(ExpectNewRunFromTheFirstTarget(runs, *first));

    // The new run takes its first target again.
    EXPECT_TRUE(TakeTarget(false).has_value());
    EXPECT_EQ(Stored("Calibration 1-x"), "0") << "an interrupted run stores nothing";
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

// The same calibration on a composited desktop, where the targets go through the overlay: each
// one stays on every screenshot over a second while it is the current one, and a compositing
// manager that ends during the run hands the rest of the targets back to the root window.
struct CompositedCase {
    CompositorKind kind;
    int stopAfter; // targets taken before the compositing manager ends; 0: it runs throughout
};

class CalibrationComposited : public CalibrationDisplay,
                              public ::testing::WithParamInterface<CompositedCase> {
protected:
    void SetUp() override {
        CalibrationDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        compositor = std::make_unique<CompositorHost>(GetParam().kind);
        ASSERT_TRUE(compositor->WaitRunning()) << compositor->Log();
    }
    void TearDown() override {
        CalibrationDisplay::TearDown();
        app.reset();
        compositor.reset();
    }

    std::unique_ptr<CompositorHost> compositor;
};

TEST_P(CalibrationComposited, TheTargetsStayOnTheScreenAndTheCalibrationCompletes) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(app->WaitForLog("brivanta.platform: screen surface: overlay", 5s)) << app->Log();
    const int stopAfter = GetParam().stopAfter;
    ASSERT_NO_FATAL_FAILURE(CalibrateThroughTheScreen([&](int n) {
        if (n == 1)
            ExpectCurrentTargetStays(); // the second one
        if (n != stopAfter)
            return;
        compositor->Stop();
        EXPECT_TRUE(app->WaitForLog("brivanta.platform: screen surface: root window", 5s))
            << app->Log();
        ExpectCurrentTargetStays();
    }));
    EXPECT_TRUE(TargetsWiped()) << "the targets are wiped at the end";
    for (int i = 1; i <= 9; ++i)
        EXPECT_NE(Stored("Calibration " + std::to_string(i) + "-x"), "0") << i;
    // Afterwards nothing of ours is left over the windows: the overlay is unmapped.
    EXPECT_TRUE(WindowsNamed("Brivanta Overlay", true).empty());
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, CalibrationComposited,
    ::testing::Values(CompositedCase{CompositorKind::PicomXrender, 0},
                      CompositedCase{CompositorKind::PicomFullFrames, 0},
                      CompositedCase{CompositorKind::Xcompmgr, 5}),
    [](const auto& row) {
        const std::string name = CompositorTestName(row.param.kind);
        return row.param.stopAfter ? name + "_stopped_mid_run" : name;
    });

// The projector on the right of a laptop, one X screen, "Monitor=PROJ": the targets and the
// prompt come on the projector, the run completes, and the pointer then follows the pen there.
// (The two monitors come first: the tray host and Brivanta start on that desktop.)
class CalibrationOnTheProjector : protected TwoMonitorDesktop, public CalibrationDisplay {
protected:
    void SetUp() override {
        CalibrationDisplay::SetUp();
        ASSERT_TRUE(TwoMonitorDesktop::Up()) << TwoMonitorDesktop::Monitors();
        screen = {1024, 768};
        monitorLeft = kProjectorLeft;
        monitor = "PROJ";
    }
};

TEST_F(CalibrationOnTheProjector, TheTargetsComeOnTheProjectorAndThePointerFollowsThePenThere) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // TakeTarget finds every target on the projector, BeginCalibration the prompt.
    ASSERT_NO_FATAL_FAILURE(CalibrateThroughTheScreen());
    MeasurePointing(4, 3, kMaxPointingError);
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

} // namespace
} // namespace brivanta::testing
