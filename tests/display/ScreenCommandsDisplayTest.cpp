// The toolbar's screen commands in a running Brivanta, as a user sees them: the canvas button
// freezes the screen and hides the panels, pressing it again brings the live desktop back,
// and a capture is saved through the save dialog with the typed name.
#include "AppHarness.h"
#include "CanvasRig.h"
#include "PenRig.h"
#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <thread>

namespace brivanta::testing {
namespace {

const std::string kRunning = "brivanta.shell: running";
const std::string kToolbarTitle = "Draw Toolbar";
constexpr int kCanvasButton = 1090;
constexpr int kCaptureButton = 1081;

class ScreenCommandsDisplay : public ::testing::Test {
protected:
    static constexpr unsigned kDesktop = 0x8F5A3C;

    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
    }

    void TearDown() override {
        if (camera && app) {
            camera->Send("off");
            std::this_thread::sleep_for(300ms);
        }
    }

    // Brivanta on a pen camera with the pen off, "Pen Button Mode" 2 (the canvas button) and
    // a stand-in for the on-screen keyboard.
    void Start() {
        camera = std::make_unique<PenCamera>(box, false);
        ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
        ProfileFile settings((box.ProgramDir() / "Setting.ini").string());
        ASSERT_TRUE(settings.WriteInt("SETTING", "Pen Button Mode", 2));
        ASSERT_TRUE(settings.WriteString("SETTING", "Soft Keyboard", "'" + kCanvasPeer + "' keyboard"));
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, 20s)) << app->Log();
        const auto toolbars = WindowsNamed(kToolbarTitle, false);
        ASSERT_FALSE(toolbars.empty());
        toolbar = toolbars.front();
    }

    // A press of a toolbar button, as the toolbar passes it on. (Another program may send
    // only Exit now: these tests wait for the toolbar's own buttons to be pressed instead.)
    void Press(int button) {
        PeerProgram send(box, {"command", toolbar, std::to_string(button)}, "command");
        std::this_thread::sleep_for(100ms);
    }

    bool WaitForWindows(const std::string& title, std::size_t count, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms))
            if (WindowsNamed(title, true).size() == count)
                return true;
        return false;
    }

    // Types a file name into the save dialog and saves.
    void SaveAs(const std::string& name) {
        ASSERT_TRUE(WaitForWindows("Save As", 1, 15s)) << app->Log();
        const std::string dialog = WindowsNamed("Save As", true).front();
        Xdotool("windowactivate --sync " + dialog);
        std::this_thread::sleep_for(300ms);
        Xdotool("key --clearmodifiers ctrl+a");
        Xdotool("type --delay 5 '" + name + "'");
        Xdotool("key --clearmodifiers Return");
    }

    ScreenExtent screen;
    Sandbox box;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
    std::string toolbar;
};

TEST_F(ScreenCommandsDisplay, DISABLED_CanvasButtonFreezesTheScreenHidesThePanelAndGivesItBack) {
    PeerProgram panel(box, {"dock"}, "dock");
    ASSERT_TRUE(panel.WaitForOutput("mapped", 5s)) << panel.Output();
    Start();

    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    EXPECT_TRUE(panel.WaitForOutput("unmapped", 5s)) << panel.Output();
    EXPECT_TRUE(std::filesystem::exists(box.RuntimeDir() / "brivanta-hidden-docks"));
    // The canvas told Brivanta it is there: the toolbar shows over it.
    EXPECT_TRUE(WaitForWindows(kToolbarTitle, 1, 5s));

    // A second copy, as if started twice: both end on the button's one broadcast.
    AppProcess second(box, {toolbar}, "Snapsheet");
    ASSERT_TRUE(second.WaitForLog(kFirstPicture, 10s)) << second.Log();
    Press(kCanvasButton);
    EXPECT_EQ(second.WaitExit(5s), 0) << second.Log();
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
    const std::string out = panel.Output();
    EXPECT_NE(out.find("mapped", out.find("unmapped") + 8), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(box.RuntimeDir() / "brivanta-hidden-docks"));
    EXPECT_TRUE(app->Running());
}

TEST_F(ScreenCommandsDisplay, DISABLED_CaptureOnTheCanvasSavesTheScreenWithoutTheBand) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    Start();
    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    std::this_thread::sleep_for(1s);

    Press(kCaptureButton);
    // The keyboard comes up for typing the name, and the dialog offers the minute's name.
    ASSERT_TRUE(WaitForWindows("Canvas Keyboard", 1, 10s)) << app->Log();
    const auto folder = box.Root() / "captures";
    std::filesystem::create_directories(folder);
    SaveAs((folder / "board").string());
    const auto file = folder / "board.jpg";
    for (int i = 0; i < 100 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(file)) << app->Log();
    EXPECT_TRUE(WaitForWindows("Canvas Keyboard", 0, 5s)) << "the keyboard it started ends";

    const QImage saved(QString::fromStdString(file.string()));
    ASSERT_EQ(saved.width(), screen.width);
    ASSERT_EQ(saved.height(), screen.height);
    // JPEG: near the colours, and the edges without the band.
    const auto near = [](QRgb p, unsigned want) {
        return std::abs(qRed(p) - int(want >> 16 & 255)) < 12 && std::abs(qGreen(p) - int(want >> 8 & 255)) < 12 &&
               std::abs(qBlue(p) - int(want & 255)) < 12;
    };
    for (const auto& [x, y] : {std::pair{3, 3}, {screen.width / 2, 5}, {screen.width - 4, screen.height / 2},
                               {screen.width / 3, screen.height / 3}})
        EXPECT_TRUE(near(saved.pixel(x, y), kDesktop)) << x << "," << y << " " << std::hex << saved.pixel(x, y);

    // After the save the canvas shows its band again.
    std::this_thread::sleep_for(500ms);
    const WindowImage shot = CaptureScreen();
    ASSERT_EQ(shot.width, screen.width);
    EXPECT_EQ(Text(shot.At(3, screen.height / 2)), Text(Banded(kDesktop)));
    Press(kCanvasButton);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s));
}

TEST_F(ScreenCommandsDisplay, DISABLED_AFailedSaveIsToldInAMessageBox) {
    Start();
    const auto folder = box.Root() / "captures";
    std::filesystem::create_directories(folder / "board.jpg"); // what the name becomes is a folder
    Press(kCaptureButton);
    SaveAs((folder / "board").string());
    ASSERT_TRUE(app->WaitForLog("The capture could not be saved to " + (folder / "board.jpg").string(), 10s))
        << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(WaitForWindows("Canvas Keyboard", 0, 5s));
    EXPECT_TRUE(app->Running());
}

} // namespace
} // namespace brivanta::testing
