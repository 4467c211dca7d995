// SPDX-License-Identifier: GPL-3.0-or-later
// kill -9 in the middle of settings writes: "Setting.ini" is always whole (one batch's
// values throughout, every other line as it was), and the temporary files that the killed
// writes leave behind do not survive the program's next start.
#include "AppHarness.h"

#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace brivanta::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPaddingLines = 5000; // about 300 kB: each write takes a while to land in

std::vector<fs::path> TemporaryFiles(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".Setting.ini.tmp-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

int Kills() {
    const char* n = std::getenv("BRIVANTA_KILL9_RUNS");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 100;
}

TEST(KillNine, DuringSettingsWritesLeavesAWholeFileAndTheNextStartTidiesUp) {
    BRIVANTA_REQUIRE_DISPLAY();
    Sandbox box;
    const fs::path settings = box.ProgramDir() / "Setting.ini";
    {
        std::ofstream out(settings, std::ios::app);
        out << "[Padding]\n";
        for (int i = 0; i < kPaddingLines; ++i)
            out << "Line " << i << "=the same text in every line of the padding section\n";
    }
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> lifetime(2, 120); // milliseconds
    int stale = 0;
    int completed = 0; // runs in which at least one write landed
    auto lastChange = fs::last_write_time(settings);
    const int runs = Kills();
    for (int run = 0; run < runs; ++run) {
        int pid = SpawnProgram({BRIVANTA_SETTINGS_WRITER, settings.string()});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(lifetime(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself (a failed write?)";

        const ProfileSnapshot file = ProfileFile(settings.string()).Load();
        ASSERT_TRUE(file.Loaded());
        const std::string batch = file.GetString("SETTING", "Burst", "", 32);
        for (int i = 1; i <= 9 && !batch.empty(); ++i) // before the first batch: as shipped
            for (const char* axis : {"-x", "-y"})
                ASSERT_EQ(file.GetString("SETTING", "Calibration " + std::to_string(i) + axis, "", 32),
                          batch)
                    << "run " << run << ": keys of two batches";
        ASSERT_EQ(file.SectionEntries("Padding").size(), static_cast<std::size_t>(kPaddingLines)) << "run " << run;
        ASSERT_EQ(file.GetString("SETTING", "Threshold", "", 8), "150") << "run " << run;
        if (const auto changed = fs::last_write_time(settings); changed != lastChange) {
            ++completed;
            lastChange = changed;
        }
        stale = static_cast<int>(TemporaryFiles(box.ProgramDir()).size());
    }
    EXPECT_GT(completed, 0) << "no write ever completed: the kills came too early";
    EXPECT_LT(completed, runs) << "no kill came during a write";
    std::printf("[ kill -9  ] %d kills, %d after a completed write, %d temporary files left behind\n",
                runs, completed, stale);

    // The next start removes what the killed writers left.
    AppProcess app(box, {});
    const std::string noCamera = EnglishText("String Table", "Msg_Camera_NoFind");
    ASSERT_TRUE(app.WaitForLog("brivanta.ui: Error! | " + noCamera, 20s)) << app.Log();
    EXPECT_TRUE(TemporaryFiles(box.ProgramDir()).empty());
    // The program itself is of no further interest: the harness ends it.
}

} // namespace
} // namespace brivanta::testing
