// SPDX-License-Identifier: GPL-3.0-or-later
// A long run as a user's day looks to the program: a pen at 60 frames a second that moves,
// draws, erases and switches modes at random, and a camera that goes away and comes back.
// Every few seconds it samples the program's resident memory, threads and open files; it
// fails when the memory grows by more than 2 MB after the first minute, when the threads or
// the files keep growing, or when tracking does not resume after a camera comes back.
//
// Not part of the ordinary test run: scripts/soak.sh SECONDS runs it (CI: 120 s).
#include "AppHarness.h"
#include "PenRig.h"

#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace brivanta::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStart = 20s;
constexpr auto kSettle = 60s;        // what happens before is the start, not the steady state
constexpr auto kSamplePeriod = 5s;
constexpr auto kOutagePeriod = 25s;  // a camera goes away about this often
constexpr long kRssGrowthLimitKb = 2048;
constexpr long kThreadSlack = 2;     // pipelines come and go with their threads
constexpr long kFileSlack = 3;
constexpr auto kResumeLimit = 15s;

struct Sample {
    double seconds;
    long rssKb;
    long threads;
    long files;
};

long StatusField(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

long OpenFiles(int pid) {
    std::error_code ec;
    long n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

std::chrono::seconds Duration() {
    const char* s = std::getenv("BRIVANTA_SOAK_SECONDS");
    return std::chrono::seconds(s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : 120);
}

/// The capture's lines of the program's log, for a failure message.
std::string CaptureLines(const std::string& log) {
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("capture") != std::string::npos)
            out += line + "\n";
    return out;
}

std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The toolbar's pictures, each one flat colour, so that the soak finds its mode buttons on
// the screen whatever the layout: the keys of "IcoInfo.ini" and their colours.
struct SoakIcon {
    const char* key;
    unsigned colour; // 0xRRGGBB
};
constexpr SoakIcon kIcons[] = {
    {"LeftSide", 0x3A1F5C},  {"RightSide", 0x5C3A1F}, {"Mouse", 0xE3C92B},
    {"Pen", 0x1BE2C9},       {"Eraser", 0x8A2BE3},    {"PenWidth", 0x7F7F10},
    {"PenColor", 0x107F7F},  {"CleanScreen", 0x7F107F}, {"ScreenCapture", 0x505A64},
    {"RedrawScreen", 0x645A50}, {"SoftKeyboard", 0x5A6450},
};
constexpr const char* kModeIcons[] = {"Mouse", "Pen", "Eraser"};

/// Writes the flat-colour icon set and an "IcoInfo.ini" that uses it on this screen.
void WriteIconSet(const Sandbox& box, const ScreenExtent& screen) {
    const fs::path dir = box.ProgramDir() / "Icon" / "Soak";
    fs::create_directories(dir);
    std::ostringstream ini;
    ini << "[Screen Type]\n1=Soak\n[Soak]\nWidth=" << screen.width << "\nHeight=" << screen.height
        << "\nDirectory=Icon/Soak\nPosition_Icon_Size_Width=16\nOther_Icon_Size_Width=32\n"
        << "Other_Icon_Size_Height=32\n";
    for (const SoakIcon& icon : kIcons) {
        const int size = std::string(icon.key).find("Side") != std::string::npos ? 16 : 32;
        char colour[8];
        std::snprintf(colour, sizeof colour, "%06x", icon.colour);
        const std::string file = (dir / (std::string(icon.key) + ".ico")).string();
        const std::string command = "convert -size " + std::to_string(size) + "x" + std::to_string(size) +
                                    " 'xc:#" + colour + "' '" + file + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ini << icon.key << "=" << icon.key << ".ico\n";
    }
    std::ofstream(box.ProgramDir() / "IcoInfo.ini") << ini.str();
}

/// Clicks the toolbar's mouse (0), pen (1) or eraser (2) button where the screen shows its
/// picture, as the user does with the real mouse; false when it is not on the screen.
bool ClickModeButton(int which) {
    unsigned colour = 0;
    for (const SoakIcon& icon : kIcons)
        if (std::string(icon.key) == kModeIcons[which])
            colour = icon.colour;
    const WindowImage shot = CaptureScreen();
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const auto p = shot.At(x, y);
            if (p[0] == ((colour >> 16) & 0xFF) && p[1] == ((colour >> 8) & 0xFF) && p[2] == (colour & 0xFF)) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < 100) // not the whole picture: the toolbar is hidden or covered
        return false;
    Xdotool("mousemove " + std::to_string(sx / n) + " " + std::to_string(sy / n));
    std::this_thread::sleep_for(100ms);
    Xdotool("click 1");
    return true;
}

TEST(Soak, MemoryThreadsAndFilesStayFlatAndTrackingResumesAfterEveryCameraReturn) {
    BRIVANTA_REQUIRE_DISPLAY();
    const auto duration = Duration();
    Sandbox box;
    const ScreenExtent screen = ScreenSize();
    ASSERT_NO_FATAL_FAILURE(WriteIconSet(box, screen));
    // The application the user works in, over the whole desktop: the pen's clicks in mouse
    // mode land on it. On the bare desktop the right click of a pen held still would open
    // openbox's root menu, whose grab takes the keys (the Return that answers the exit
    // question at the end), and whose items the next clicks would choose: restart or end
    // the window manager, start programs. One row short of the screen: an undecorated
    // window of the screen's size counts as full-screen to openbox, above the toolbar.
    int work = SpawnProgram({BRIVANTA_ABOVE_WINDOW, "0", "0", std::to_string(screen.width),
                             std::to_string(screen.height - 1), "c0c0c0", "normal"},
                            -1, (box.Root() / "work.out").string());
    ASSERT_GT(work, 0);
    const struct EndWork {
        int& pid;
        ~EndWork() { EndProgram(pid); }
    } endWork{work};
    bool workReady = false;
    for (int i = 0; i < 50 && !workReady; ++i) {
        std::this_thread::sleep_for(100ms);
        std::ifstream out(box.Root() / "work.out");
        std::string line;
        workReady = std::getline(out, line) && line == "ready";
    }
    ASSERT_TRUE(workReady) << "the work window did not appear";
    PenCamera camera(box, /*comeBack=*/false, /*fps=*/60);
    ASSERT_TRUE(ConfigurePenCamera(box, camera.Fifo()));
    // Whole frames per read, as a camera delivers them, not the source's default 4 kB
    // pieces, which the parser joins again: 225 blocks a frame that only churn the heap.
    ProfileFile settings((box.ProgramDir() / "Setting.ini").string());
    ASSERT_TRUE(settings.WriteStrings(
        "SETTING", {{"Camera Pipeline", "filesrc location=" + camera.Fifo().string() +
                                            " blocksize=921600 ! rawvideoparse width=640 "
                                            "height=480 format=bgr framerate=30/1"}}));
    camera.Send("off");
    // BRIVANTA_SOAK_ENV: more NAME=VALUE words for the program's environment (a heap
    // profiler's, malloc's tunables), to look into what a soak found.
    if (const char* extra = std::getenv("BRIVANTA_SOAK_ENV")) {
        std::istringstream words(extra);
        for (std::string word; words >> word;)
            box.AddEnvironment(word);
    }
    AppProcess app(box, {});
    // BRIVANTA_SOAK_LOG: where the program's log is kept, however the soak ends.
    const struct KeepLog {
        const AppProcess& app;
        ~KeepLog() {
            if (const char* path = std::getenv("BRIVANTA_SOAK_LOG"))
                std::ofstream(path) << app.Log();
        }
    } keepLog{app};
    ASSERT_TRUE(app.WaitForLog("brivanta.shell: running", kStart)) << app.Log() << camera.Log();

    std::mt19937 rng(2026);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto begin = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
    std::vector<Sample> samples;
    auto nextSample = begin;
    auto nextOutage = begin + kOutagePeriod;
    auto nextMode = begin + 8s;
    int outages = 0, resumed = 0, modeClicks = 0;
    std::vector<double> resumeSeconds;

    while (Clock::now() - begin < duration) {
        ASSERT_TRUE(app.Running()) << "the program ended\n" << app.Log();
        if (Clock::now() >= nextSample) {
            samples.push_back({elapsed(), StatusField(app.Pid(), "VmRSS"), StatusField(app.Pid(), "Threads"),
                               OpenFiles(app.Pid())});
            nextSample = Clock::now() + kSamplePeriod;
        }
        if (Clock::now() >= nextOutage && Clock::now() - begin + 20s < duration) {
            // The camera goes away for a while, then a new writer opens the same FIFO.
            camera.Send("off");
            std::this_thread::sleep_for(200ms);
            const int runsBefore = app.CountInLog("capture graph runs");
            camera.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(uniform(300, 5000)));
            camera.Start();
            ++outages;
            const auto back = Clock::now();
            bool again = false;
            while (!again && Clock::now() - back < kResumeLimit) {
                std::this_thread::sleep_for(100ms);
                again = app.CountInLog("capture graph runs") > runsBefore;
            }
            if (again) {
                ++resumed;
                resumeSeconds.push_back(std::chrono::duration<double>(Clock::now() - back).count());
            }
            EXPECT_TRUE(again) << "tracking did not resume within 15 s after camera return " << outages
                               << "\n" << CaptureLines(app.Log()) << camera.Log();
            nextOutage = Clock::now() + kOutagePeriod;
            continue;
        }
        if (Clock::now() >= nextMode) {
            camera.Send("off");
            std::this_thread::sleep_for(150ms);
            if (ClickModeButton(uniform(0, 2)))
                ++modeClicks;
            nextMode = Clock::now() + std::chrono::seconds(uniform(4, 12));
            continue;
        }
        // The pen: a stroke across the screen, a dab, or a pause; 60 frames are a second.
        const int frames = uniform(6, 40);
        switch (uniform(0, 3)) {
        case 0:
        case 1:
            camera.Send("move " + At(uniform(40, screen.width - 40), uniform(40, screen.height - 40)) + " " +
                        At(uniform(40, screen.width - 40), uniform(40, screen.height - 40)) + " " +
                        std::to_string(frames));
            break;
        case 2:
            camera.Send("on " + At(uniform(40, screen.width - 40), uniform(40, screen.height - 40)));
            camera.Send("hold " + std::to_string(frames));
            break;
        default:
            camera.Send("off");
            camera.Send("hold " + std::to_string(frames));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(frames * 1000 / 60));
    }
    camera.Send("off");

    // The figures.
    ASSERT_GE(samples.size(), 3u);
    std::printf("[ soak     ] %.0f s, %d camera returns (%d resumed", elapsed(), outages, resumed);
    for (double s : resumeSeconds)
        std::printf(" %.1f s", s);
    std::printf("), %d mode clicks\n[ soak     ]  time   RSS kB  threads  files\n", modeClicks);
    for (const Sample& s : samples)
        std::printf("[ soak     ] %5.0f %8ld %8ld %6ld\n", s.seconds, s.rssKb, s.threads, s.files);

    const auto settled = std::find_if(samples.begin(), samples.end(), [](const Sample& s) {
        return s.seconds >= std::chrono::duration<double>(kSettle).count();
    });
    if (settled == samples.end() || samples.end() - settled < 3) {
        std::printf("[ soak     ] too short to judge growth after the first minute\n");
        return;
    }
    // The end: the median of the last three samples, so that one rebuild's peak does not count.
    std::vector<Sample> tail(samples.end() - 3, samples.end());
    const auto median = [&](long Sample::*field) {
        std::vector<long> v;
        for (const Sample& s : tail)
            v.push_back(s.*field);
        std::sort(v.begin(), v.end());
        return v[1];
    };
    const long rssGrowth = median(&Sample::rssKb) - settled->rssKb;
    std::printf("[ soak     ] RSS %ld kB at start, %ld kB after the first minute, %ld kB at the end "
                "(%+ld kB)\n",
                samples.front().rssKb, settled->rssKb, median(&Sample::rssKb), rssGrowth);
    EXPECT_LE(rssGrowth, kRssGrowthLimitKb) << "resident memory grew after the first minute";
    // Keeps growing: even the lowest value of the last quarter lies above the settled one.
    const std::size_t quarter = std::max<std::size_t>(2, (samples.end() - settled) / 4);
    const auto lowest = [&](long Sample::*field) {
        long low = samples.back().*field;
        for (auto it = samples.end() - static_cast<std::ptrdiff_t>(quarter); it != samples.end(); ++it)
            low = std::min(low, (*it).*field);
        return low;
    };
    EXPECT_LE(lowest(&Sample::threads), settled->threads + kThreadSlack) << "the threads keep growing";
    EXPECT_LE(lowest(&Sample::files), settled->files + kFileSlack) << "the open files keep growing";
    EXPECT_EQ(resumed, outages);

    AppProcess quit(box, {"/q"});
    EXPECT_EQ(quit.WaitExit(kStart), 0);
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(app.WaitExit(kStart).has_value());
}

} // namespace
} // namespace brivanta::testing
