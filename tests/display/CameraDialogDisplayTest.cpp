// SPDX-License-Identifier: GPL-3.0-or-later
// The camera dialog as a user sees it on a real X screen: the camera list follows what is
// plugged in, the camera view draws the spot and the calibrated outline where they are, and
// "Adjust to the room" runs against pensim's camera that photographs this screen.

#include "AppHarness.h"
#include "SlideOnScreen.h"
#include "capture/CameraControlKeeper.h"
#include "capture/FrameTap.h"
#include "dialogs/CCameraDlg.h"
#include "platform/v4l2/CameraControlsSocket.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <optional>
#include <thread>
#include <unistd.h>

// Feeds the camera dialog pictures from two sources and checks what it shows, reports and stores.
// Hand-made frames go straight into a FrameTap, while pensim runs as a child process whose raw
// frames reach the tap through a pipe and a reader thread. Tests wait by pumping Qt's event loop
// until a condition holds, since the dialog's work happens on that loop. The last test instead
// starts the whole program, gives it pensim's frames through a FIFO, and follows its progress in
// the log. In both adjustment tests the pen's light must come on only after the dialog asks for
// it, so the commands to pensim follow the message or log line.
extern char** environ;

namespace brivanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One QApplication serves all tests in the process. It keeps references to argc and argv, so these
// are static too, and it is never deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "camera_dialog_display_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

/// Runs the event loop until `done` holds or the limit passes.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is tested before the clock, so a result that arrives during the last pump
        // still counts. `done` runs once per round and may have side effects; callers use this to
        // offer frames or send a command.
        if (std::chrono::steady_clock::now() > end)
            return false;
        // This returns early when no events are pending, so the short sleep after it keeps the
        // loop from using a whole core.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

fs::path TempDir(const char* stem) {
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // writable buffer.
    std::string templ = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    return ::mkdtemp(templ.data());
}

/// A 640 x 480 frame, top row first: black with a green spot at (x, y).
std::vector<std::uint8_t> FrameWithSpot(int x, int y) {
    // Three bytes a pixel make 921600 bytes. The spot is a 7 x 7 square, so x must lie in 3 to 636
    // and y in 3 to 476; otherwise it would wrap into a neighbouring row or leave the buffer.
    std::vector<std::uint8_t> frame(640 * 480 * 3, 0);
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            frame[(static_cast<std::size_t>(y + dy) * 640 + static_cast<std::size_t>(x + dx)) * 3 + 1] = 255;
    return frame;
}

// Passes a pointer into `frame`, not a copy made here. The size is fixed at 640 x 480, so the
// vector must hold a full 921600 bytes. It is called from the test's thread and from
// ScreenCamera's reader thread.
void Offer(FrameTap& tap, const std::vector<std::uint8_t>& frame) {
    CameraFrame f;
    f.Data = frame.data();
    f.Length = static_cast<std::int32_t>(frame.size());
    f.Width = 640;
    f.Height = 480;
    f.TopRowFirst = true;
    tap.Offer(f);
}

// The 13 calibration points of a screen seen from 100,80 to 540,400.
std::vector<PixelPoint> CalibrationPoints() {
    // The order is the 3 x 3 grid row by row, then the four cell centres. Grid steps are 220
    // across and 160 down, so the ninth point is (540, 400).
    std::vector<PixelPoint> points;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            points.push_back({100 + 220 * col, 80 + 160 * row});
    // The remainder picks the column and the quotient the row: cell 3 gives 210 + 220 = 430 and
    // 160 + 160 = 320.
    for (int cell = 0; cell < 4; ++cell)
        points.push_back({210 + 220 * (cell % 2), 160 + 160 * (cell / 2)});
    return points;
}

/// True when a pixel within `radius` of `at` in `image` has the colour (give or take 40).
bool ColourNear(const QImage& image, QPointF at, QColor colour, int radius = 3) {
    // Searches a square of side 2 * radius + 1, so lines may be a little off through rounding or
    // smoothing. Places outside the image are skipped, and a search wholly outside it gives false.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy);
            if (!image.rect().contains(p))
                continue;
            const QColor c = image.pixelColor(p);
            // All three channels must match in the same pixel; a difference of 39 passes and 40
            // does not.
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

class CameraDialogOnTheScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The display is required before App(), because Qt ends the process if its platform plugin
        // cannot reach one.
        BRIVANTA_REQUIRE_DISPLAY();
        App();
        dir_ = TempDir("camera-dialog");
    }
    // Also runs when SetUp stopped early; dir_ is then empty and remove_all finds nothing to
    // delete.
    void TearDown() override { fs::remove_all(dir_); }

    // A camera in the fake sysfs tree as the kernel lays it out.
    void PlugIn(const std::string& node, const std::string& vid, const std::string& pid,
                const std::string& port) {
        // The ids belong to the USB device, while the video node's "device" link leads to the
        // interface directory one level below. A lister therefore has to step up from the link's
        // target to find idVendor and idProduct.
        const fs::path usb = dir_ / "sys" / "devices" / "usb1" / port;
        const fs::path intf = usb / (port + ":1.0");
        fs::create_directories(intf);
        std::ofstream(usb / "idVendor") << vid << "\n";
        std::ofstream(usb / "idProduct") << pid << "\n";
        const fs::path cls = dir_ / "sys" / "class" / "video4linux" / node;
        fs::create_directories(cls);
        fs::create_directory_symlink(intf, cls / "device");
    }

    std::vector<VideoInputDevice> ListFake() const {
        // Only the sysfs root is redirected. The lambda answers for the device nodes without
        // opening them, so the test needs no real camera.
        return ListVideoCaptureDevices((dir_ / "sys").string(), "/dev",
                                       [](const std::string& node) -> std::optional<CaptureIdentity> {
                                           CaptureIdentity id;
                                           id.Capture = true;
                                           id.Card = node == "/dev/video0" ? "HD Pro Webcam C920"
                                                                           : "USB Live camera";
                                           // Cuts off "/dev/video", ten characters, so
                                           // "/dev/video2" gives a bus ending in "-2" and each
                                           // node number gets its own.
                                           id.BusInfo = "usb-0000:00:14.0-" + node.substr(10);
                                           return id;
                                       });
    }

    // A bright slide on the desktop: white, green, yellow and cyan areas.
    void ShowSlide() {
        slide_.emplace(dir_);
        ASSERT_TRUE(slide_->Shown()) << "the slide did not come on the screen";
    }

    // Empty until ShowSlide, so a test that needs no slide puts none on the screen.
    std::optional<testing::SlideOnScreen> slide_;

    TextCatalog catalog_;
    // Lives in the fixture so that it outlasts the dialog and the reader thread, which are locals
    // of the tests and refer to it.
    FrameTap tap_;
    fs::path dir_;
};

TEST_F(CameraDialogOnTheScreen, DrawsTheSpotAndTheOutlineWhereTheyAreAndListsACameraPluggedIn) {
    PlugIn("video0", "046d", "082d", "1-6");
    CameraDialogParts parts;
    // Reads the fake tree afresh on each call, which is how the later PlugIn can be noticed.
    parts.ListDevices = [this] { return ListFake(); };
    parts.Tap = &tap_;
    parts.Threshold = [] { return std::uint8_t{150}; };
    parts.CalibrationPoints = [] { return CalibrationPoints(); };
    // Declared before the dialog because the callback writes to it by reference; locals are
    // destroyed in reverse order.
    std::optional<VideoInputDevice> chosen;
    parts.ChooseCamera = [&chosen](const VideoInputDevice& d) { chosen = d; };
    CCameraDlg dialog(catalog_, std::move(parts));
    dialog.show();
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("CameraList"));
    ASSERT_NE(list, nullptr);
    // No events have been pumped yet, so the list must be filled by the time show() returns.
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral("HD Pro Webcam C920")));
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral("USB 046d:082d")));

    // A camera plugged in while the dialog is open appears within the second's poll.
    PlugIn("video2", "0c45", "636b", "1-4");
    EXPECT_TRUE(PumpUntil([&] { return list->count() == 2; }, 3s));
    // Repeated as an ASSERT because item(1) would be null with fewer rows, and the EXPECT above
    // does not stop the test.
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(1)->text().contains(QStringLiteral("USB 0c45:636b")));
    // Choosing it hands its ids on.
    emit list->itemClicked(list->item(1));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->VendorId, "0c45");
    EXPECT_EQ(chosen->ProductId, "636b");

    // The pen's light at (400, 300) of the camera's picture.
    const auto frame = FrameWithSpot(400, 300);
    CameraView* view = dialog.View();
    // Offers the frame again on every round, so the view has a current one whenever it looks.
    ASSERT_TRUE(PumpUntil([&] {
        Offer(tap_, frame);
        return view->Spot().has_value();
    }, 5s));
    EXPECT_NEAR(view->Spot()->center().x(), 400, 4);
    EXPECT_NEAR(view->Spot()->center().y(), 300, 4);
    EXPECT_EQ(view->Brightest(), 255);
    // The condition never holds, so this simply runs the event loop for 200 ms to let pending
    // updates finish.
    PumpUntil([] { return false; }, 200ms);

    // grab() renders the widget itself, so other windows lying over the dialog cannot disturb the
    // colours.
    const QImage shot = view->grab().toImage();
    shot.save((dir_ / "camera-view.png").string().c_str());
    // A copy outside dir_ survives TearDown, which deletes the first one.
    if (const char* keep = std::getenv("BRIVANTA_SCREENSHOT_DIR"))
        shot.save((fs::path(keep) / "camera-dialog-view.png").string().c_str());
    // The spot's box (magenta) around its place, not elsewhere.
    const QPointF spot = view->ToWidget({400, 300});
    // Widget pixels per camera pixel, from two neighbouring points.
    const double scale = view->ToWidget({1, 0}).x() - view->ToWidget({0, 0}).x();
    // The offset is in widget pixels, not camera pixels: with radius 3, some magenta must lie 9 to
    // 15 pixels below the spot's centre.
    EXPECT_TRUE(ColourNear(shot, spot + QPointF(0, 12), QColor(255, 0, 255)));
    EXPECT_FALSE(ColourNear(shot, view->ToWidget({200, 300}), QColor(255, 0, 255), 6));
    // The outline (blue) through the grid's border: on the top edge between two points, at
    // the corner points, and not in the middle of the screen's area.
    EXPECT_TRUE(ColourNear(shot, view->ToWidget({210, 80}), QColor(0, 160, 255)));
    EXPECT_TRUE(ColourNear(shot, view->ToWidget({540, 240}), QColor(0, 160, 255)));
    EXPECT_TRUE(ColourNear(shot, view->ToWidget({210, 160}), QColor(0, 160, 255))) << "a cell centre";
    // A line from the cell centre (210, 160) to the grid's centre (320, 240) would pass at about
    // (270, 204), close enough to be caught by this wider search.
    EXPECT_FALSE(ColourNear(shot, view->ToWidget({270, 200}), QColor(0, 160, 255), 6));
    EXPECT_GT(scale, 0.5);
}

/// pensim looking at the screen, its frames handed to a tap by a thread of their own.
class ScreenCamera {
public:
    ScreenCamera(const fs::path& socket, const std::vector<std::string>& extra, FrameTap& tap) {
        // `in` carries commands to pensim's standard input and `out` brings frames from its
        // standard output; index 0 is the read end of each.
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        std::vector<std::string> args{std::string(BRIVANTA_DIST_DIR) + "/pensim", "--see-screen",
                                      "--control", socket.string(), "--fps", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The pointers refer to the strings in `args`, which must not change until the spawn is
        // done. The list has to end with a null.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Without this the child would hold the write end of its own input and never see it end
        // when the parent closes its side.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent has closed its copies of the child's ends. This matters for `out`: once
        // pensim exits no writer is left, so the reader's read() returns 0.
        script_ = in[1];
        frames_ = out[0];
        // Waits up to 200 * 10 ms = 2 s for the control socket, since the test connects to it
        // right after construction.
        for (int i = 0; i < 200 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(10ms);
        reader_ = std::thread([this, &tap] {
            std::vector<std::uint8_t> frame(640 * 480 * 3);
            for (;;) {
                std::size_t got = 0;
                // A pipe delivers a frame in pieces, so the bytes are gathered until all 921600
                // are there. One miscounted read would shift every later frame.
                while (got < frame.size()) {
                    const ssize_t n = ::read(frames_, frame.data() + got, frame.size() - got);
                    // End of stream or an error ends the thread, and a partly read frame is
                    // dropped.
                    if (n <= 0)
                        return;
                    got += static_cast<std::size_t>(n);
                }
                Offer(tap, frame);
            }
        });
    }
    // The order matters: pensim must end first, as that is what releases the reader from read().
    // Only after the join is the descriptor closed, so the thread never reads from a closed or
    // reused one.
    ~ScreenCamera() {
        ::close(script_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        reader_.join();
        ::close(frames_);
    }
    void Say(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(script_, text.data(), text.size()), ssize_t(text.size()));
    }

private:
    pid_t pid_ = -1;
    int script_ = -1;
    int frames_ = -1;
    std::thread reader_;
};

struct AdjustCase {
    const char* name;
    // Extra arguments appended to pensim's command line; empty means its plain view of the screen.
    std::vector<std::string> pensim;
    RoomExposure::Outcome outcome;
    const char* words; ///< what the message must say
};

class AdjustToTheRoom : public CameraDialogOnTheScreen,
                        public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(AdjustToTheRoom, ReportsTheOutcomeInWordsAndKeepsADoneAdjustment) {
    const AdjustCase& c = GetParam();
    ShowSlide();

    const fs::path socket = dir_ / "camera.sock";
    // Started before Connect, because pensim creates the socket. The dialog is declared after the
    // camera, controls and keeper and so is destroyed before them.
    ScreenCamera camera(socket, c.pensim, tap_);
    auto controls = CameraControlsSocket::Connect(socket.string());
    ASSERT_TRUE(controls);
    CameraControlKeeper keeper;
    const fs::path ini = dir_ / "Setting.ini";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it. It holds no camera keys, so any found later were stored by the
    // adjustment.
    std::ofstream(ini) << "[SETTING]\nThreshold=150\n";

    CameraDialogParts parts;
    parts.Tap = &tap_;
    parts.Controls = [&controls] { return controls.get(); };
    parts.Keeper = &keeper;
    parts.Threshold = [] { return std::uint8_t{150}; };
    parts.KeepAdjustment = [&ini](const std::vector<std::pair<CameraControlId, std::int32_t>>& values) {
        SettingsLocation where{ini.string(), true, {}};
        EXPECT_TRUE(SaveCameraControlSettings(where, RoomAdjustmentWishes({}, values)));
    };
    CCameraDlg dialog(catalog_, std::move(parts));
    dialog.show();
    // Unadjusted, the camera sees the white areas as bright as the pen.
    ASSERT_TRUE(PumpUntil([&] { return dialog.View()->Brightest() >= 150; }, 10s))
        << "brightest " << dialog.View()->Brightest();

    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("AdjustRoom"));
    auto* message = dialog.findChild<QLabel*>(QStringLiteral("AdjustMessage"));
    ASSERT_TRUE(button && message);
    const auto started = std::chrono::steady_clock::now();
    button->click();
    // Checked without pumping events: click() runs the handler directly, so the adjustment must
    // already have begun.
    ASSERT_TRUE(dialog.Adjusting());
    EXPECT_TRUE(message->text().startsWith(QStringLiteral("Turn the pen off"))) << message->text().toStdString();
    // The condition below runs many times while the message stays the same; this flag makes the
    // target check and the pen command happen once.
    bool penAsked = false;
    ASSERT_TRUE(PumpUntil([&] {
        if (!penAsked && message->text().startsWith(QStringLiteral("Hold the pen's light"))) {
            penAsked = true;
            EXPECT_TRUE(QApplication::topLevelWidgets().end() !=
                        std::find_if(QApplication::topLevelWidgets().begin(),
                                     QApplication::topLevelWidgets().end(), [](QWidget* w) {
                                         return w->objectName() == QStringLiteral("RoomTarget") &&
                                                w->isVisible();
                                     }))
                << "the target is on the screen";
            // Sent only now, so the first stage, which asks for the pen to be off, sees the room
            // without its light.
            camera.Say("on 512 384");
        }
        return !dialog.Adjusting();
    }, 20s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    camera.Say("off");
    EXPECT_EQ(dialog.LastOutcome(), c.outcome);
    EXPECT_TRUE(message->text().contains(QString::fromUtf8(c.words))) << message->text().toStdString();
    EXPECT_LT(seconds, 10.0);

    ProfileFile file(ini.string());
    if (c.outcome == RoomExposure::Outcome::Done) {
        EXPECT_EQ(file.GetInt(kSettingsSection, "Camera Auto Exposure", -1), auto_exposure::Manual);
        // Accepts either of two key names, the first taking precedence. Only when neither is
        // present does -1 remain and fail the next check.
        const int exposure = file.GetInt(kSettingsSection, "Camera Exposure Time",
                                         file.GetInt(kSettingsSection, "Camera Exposure", -1));
        EXPECT_GT(exposure, 0);
        // Asks the camera as well as the file, since a stored value does not prove that the
        // control was set.
        EXPECT_EQ(controls->Get(CameraControlId::AutoExposure).Value, auto_exposure::Manual);
        // The pen off, the room now stays under the threshold.
        ASSERT_TRUE(PumpUntil([&] { return dialog.View()->Brightest() < 150; }, 5s));
    } else {
        // The default -1 comes back only if the key is absent, so a failed adjustment must leave
        // the settings untouched, and the camera must be in automatic exposure.
        EXPECT_EQ(file.GetInt(kSettingsSection, "Camera Auto Exposure", -1), -1) << "nothing kept";
        EXPECT_EQ(controls->Get(CameraControlId::AutoExposure).Value, auto_exposure::AperturePriority);
    }
    dialog.hide();
}

// Each row's name becomes the last part of the test's name, so it may contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AdjustToTheRoom,
    ::testing::Values(AdjustCase{"Done", {}, RoomExposure::Outcome::Done, "Done: the camera is adjusted"},
                      AdjustCase{"RoomTooBright", {"--projector", "5000"},
                                 RoomExposure::Outcome::RoomTooBright,
                                 "turn the projector's brightness down"}),
    [](const auto& row) { return std::string(row.param.name); });


// The whole program: an unadjusted camera fails the start-up check; Brivanta offers the
// adjustment, runs it in the camera dialog, keeps its values in Setting.ini and checks again.
TEST_F(CameraDialogOnTheScreen, AFailedCheckOffersTheAdjustmentAndTheProgramKeepsIt) {
    ShowSlide();
    testing::Sandbox box;
    const fs::path fifo = box.Root() / "camera.fifo";
    const fs::path socket = box.Root() / "camera.sock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int script[2];
    ASSERT_EQ(::pipe(script), 0);
    // pensim takes its commands from the pipe as standard input and writes its frames to the FIFO,
    // which the program under test opens as its camera.
    int camera = testing::SpawnProgram({(box.ProgramDir() / "pensim").string(), "--see-screen",
                                        "--control", socket.string(), "--output", fifo.string(),
                                        "--fps", "30"},
                                       script[0]);
    ::close(script[0]);
    const auto say = [&script](const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(script[1], text.data(), text.size()), ssize_t(text.size()));
    };
    const std::string ini = (box.ProgramDir() / "Setting.ini").string();
    {
        ProfileFile settings(ini);
        // The block size is 640 * 480 * 3 = 921600, so each buffer read from the FIFO is one whole
        // BGR frame.
        ASSERT_TRUE(settings.WriteString("SETTING", "Camera Pipeline",
                                         "filesrc location=" + fifo.string() +
                                             " blocksize=921600 ! rawvideoparse width=640 "
                                             "height=480 format=bgr framerate=30/1"));
        ASSERT_TRUE(settings.WriteString("SETTING", "Camera Control Socket", socket.string()));
    }
    {
        // This block ends the program under test before the command pipe is closed and the camera
        // is stopped.
        testing::AppProcess app(box, {});
        std::string question = testing::EnglishText("String Table", "Msg_AdjustRoom");
        // Only the first 40 characters of the question are looked for in the log.
        question = question.substr(0, 40);
        ASSERT_TRUE(app.WaitForLog("brivanta.ui: Brivanta | " + question, 40s)) << app.Log();
        EXPECT_TRUE(testing::PressKeyIn("Brivanta", "Return")) << "Yes";
        // The light waits for this log line, so the room is measured with the pen off.
        ASSERT_TRUE(app.WaitForLog("waiting for the pen", 20s)) << app.Log();
        say("on 512 384");
        ASSERT_TRUE(app.WaitForLog("room adjustment ended: Done", 20s)) << app.Log();
        say("off");
        ASSERT_TRUE(app.WaitForLog("brivanta.shell: running", 30s)) << app.Log();
        // Allows time for a second failure to be logged. The count below must stay at 1, the
        // message of the first check.
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(app.CountInLog("tracking is off"), 1) << "the second check passed\n" << app.Log();
        // Opened anew, so the values are those the program wrote, not those set up before it
        // started.
        ProfileFile settings(ini);
        EXPECT_EQ(settings.GetInt("SETTING", "Camera Auto Exposure", -1), auto_exposure::Manual);
        EXPECT_GT(settings.GetInt("SETTING", "Camera Exposure Time", -1), 0);
        EXPECT_FALSE(settings.GetString("SETTING", "Camera Room Adjusted", "", 200).empty());
    }
    ::close(script[1]);
    testing::EndProgram(camera);
}

} // namespace
} // namespace brivanta
