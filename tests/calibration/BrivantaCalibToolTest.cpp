// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built brivanta-calib on a temporary Setting.ini and checks what it prints.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RunResult {
    // Stays -1 when the command did not end by a normal exit, a value no exit code has.
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CalibTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running side by side out of each
        // other's folder. remove_all clears what an earlier process with the same id may have
        // left.
        dir_ = fs::temp_directory_path() /
               ("brivanta-calib-tool-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        settings_ = (dir_ / "Setting.ini").string();
        // The stored form of an upright view with 100-pixel cells from (70, 40) to (470, 440).
        std::ofstream ini(settings_);
        ini << "[SETTING]\nCalibration-Screen-x=1024\nCalibration-Screen-y=768\n";
        // Both arrays step by half a cell. Even indices are lattice lines and odd ones cell
        // centres, so i = 5 writes point 6 as (470, 240), and j = 1 writes the second cell centre
        // as (370, 140).
        const int xs[5] = {70, 170, 270, 370, 470};
        const int ys[5] = {40, 140, 240, 340, 440};
        for (int i = 0; i < 9; ++i)
            ini << "Calibration " << i + 1 << "-x=" << xs[(i % 3) * 2] << "\nCalibration "
                << i + 1 << "-y=" << ys[(i / 3) * 2] << "\n";
        for (int j = 0; j < 4; ++j)
            ini << "Calibration_2 " << j + 1 << "-x=" << xs[(j % 2) * 2 + 1] << "\nCalibration_2 "
                << j + 1 << "-y=" << ys[(j / 2) * 2 + 1] << "\n";
        ini << "Projector Position=0\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The tool's arguments go through the shell unquoted: they hold no blanks.
    RunResult Run(const std::string& args, const std::string& input) {
        const std::string in = (dir_ / "in.txt").string();
        const std::string out = (dir_ / "out.txt").string();
        const std::string err = (dir_ / "err.txt").string();
        // The temporary stream closes at the end of this statement, so the input is on disk before
        // the tool starts.
        std::ofstream(in) << input;
        const std::string cmd = std::string("'") + BRIVANTA_CALIB_TOOL + "' " + args + " < '" + in +
                                "' > '" + out + "' 2> '" + err + "'";
        const int status = std::system(cmd.c_str());
        RunResult r;
        // std::system returns a wait status, and WEXITSTATUS has a meaning only after WIFEXITED
        // has said yes.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }
    static std::string Read(const std::string& path) {
        std::ostringstream s;
        // An empty or absent file inserts nothing and sets the fail bit of s, but str() still
        // gives an empty string, so callers cannot tell the two apart.
        s << std::ifstream(path).rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string settings_;
};

TEST_F(CalibTool, MapsCalibratedPointsAndClassifiesTheRest) {
    // The answers follow the input line by line. Outside points print 0 above the lattice, 1 to
    // its left, 3 to its right and 2 below it. The last lattice column, x = 470, already counts as
    // outside, and (-5, 700), both left and below, prints 2. Extra blanks, a tab and a carriage
    // return are accepted.
    const RunResult r = Run("--settings " + settings_,
                            "270 240\n  70\t40 \n270 10\n10 240\n630 240\n470 240\r\n-5 700\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // P[0] is a stored, extrapolated point; lattice (0, 0) maps to the screen's corner.
    EXPECT_EQ(r.out, "512 384\n0 0\noutside 0\noutside 1\noutside 3\noutside 3\noutside 2\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CalibTool, ScreenOptionOverridesTheStoredSize) {
    // Twice the stored 1024 x 768 doubles the centre from (512, 384) to (1024, 768).
    const RunResult r = Run("--screen 2048x1536 --settings " + settings_, "270 240\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1024 768\n");
}

TEST_F(CalibTool, MalformedLineStopsWithAMessage) {
    const RunResult r = Run("--settings " + settings_, "270 240\n12 abc\n270 240\n");
    EXPECT_EQ(r.exitCode, 1);
    // The good first line has been answered and the good third one has not: the tool stops at the
    // bad line but keeps the output it gave before.
    EXPECT_EQ(r.out, "512 384\n");
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

TEST_F(CalibTool, RejectsBadInput) {
    struct Case {
        std::string args, input;
        int exitCode;
        std::string message;
    };
    // Exit code 2 stands for a faulty command line, 1 for settings that cannot be read or a bad
    // point. An empty line is a bad point too, and 99999999999 is beyond the 32-bit maximum of
    // 2147483647.
    const Case cases[] = {
        {"--bogus", "", 2, "unknown option"},
        {"--screen 0x768 --settings " + settings_, "", 2, "bad screen size"},
        {"--screen 1024 --settings " + settings_, "", 2, "bad screen size"},
        {"--screen 1024x-5 --settings " + settings_, "", 2, "bad screen size"},
        {"--settings", "", 2, "needs a value"},
        {"--settings " + (dir_ / "none.ini").string(), "", 1, "cannot read"},
        {"--settings " + dir_.string(), "", 1, "cannot read"},
        {"--settings " + settings_, "1 2 3\n", 1, "line 1"},
        {"--settings " + settings_, "\n", 1, "line 1"},
        {"--settings " + settings_, "99999999999 1\n", 1, "line 1"},
        {"--mapping 2 --settings " + settings_, "", 2, "bad mapping"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST_F(CalibTool, NeedsAScreenSizeWhenNoneIsStored) {
    // Opening without the append flag truncates the file, so neither a screen size nor a complete
    // lattice is left.
    std::ofstream(settings_) << "[SETTING]\nCalibration 1-x=5\n";
    const RunResult r = Run("--settings " + settings_, "1 1\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--screen"), std::string::npos) << r.err;
    // With the size given on the command line the run goes through, but without a lattice the
    // point is reported as outside.
    EXPECT_EQ(Run("--screen 800x600 --settings " + settings_, "1 1\n").out, "outside 0\n");
}

TEST_F(CalibTool, HelpPrintsTheUsage) {
    const RunResult r = Run("--help", "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: brivanta-calib"), std::string::npos);
}

TEST_F(CalibTool, WritesAPicture) {
    const std::string png = (dir_ / "lattice.png").string();
    const RunResult r = Run("--settings " + settings_ + " --png " + png, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string data = Read(png);
    ASSERT_GT(data.size(), 8u);
    // A PNG file starts with the byte 0x89, and the letters follow at offset 1.
    EXPECT_EQ(data.substr(1, 3), "PNG");
    const RunResult bad = Run("--settings " + settings_ + " --png " + (dir_ / "no" / "x.png").string(), "");
    EXPECT_EQ(bad.exitCode, 1);
}

// The top-left cell-centre target maps to the lattice's quarter line plus the zone shift with
// mapping 0, and to the centre of its square, (261.5, 197.5), with mapping 1 (give or take
// the pixel that this fixture's points, stored without the border push, leave).
TEST_F(CalibTool, MappingOptionChoosesTheTable) {
    EXPECT_EQ(Run("--settings " + settings_, "170 140\n").out, "256 195\n");
    // If the output holds no two numbers, x or y ends up 0 and the range test fails, so an error
    // message cannot pass for a point.
    auto nearTarget = [](const std::string& out) {
        std::istringstream in(out);
        double x = 0, y = 0;
        in >> x >> y;
        return std::abs(x - 261.5) <= 1.0 && std::abs(y - 197.5) <= 1.0;
    };
    const RunResult precise = Run("--mapping 1 --settings " + settings_, "170 140\n");
    EXPECT_TRUE(nearTarget(precise.out)) << precise.out << precise.err;
    // Appending keeps the line inside the [SETTING] section. The next two runs show that the
    // stored mapping acts like --mapping 1, and that the option wins over the stored value.
    std::ofstream(settings_, std::ios::app) << "Calibration Mapping=1\n";
    EXPECT_EQ(Run("--settings " + settings_, "170 140\n").out, precise.out);
    EXPECT_EQ(Run("--mapping 0 --settings " + settings_, "170 140\n").out, "256 195\n");
}

TEST_F(CalibTool, ReportGivesBothMappingsAndDrawsTheError) {
    const std::string png = (dir_ / "error.png").string();
    // The input would end a normal run with exit code 1; here the code is 0, so a report does not
    // depend on the points.
    const RunResult r = Run("--report --settings " + settings_ + " --png " + png, "not a point\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The lattice spans 400 x 400 = 160000 pixels of a 640 x 480 frame, 307200 pixels, which is
    // 52.08 percent.
    EXPECT_NE(r.out.find("the screen covers 52% of the camera frame"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("specified (0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("precise (1)"), std::string::npos) << r.out;
    EXPECT_EQ(Read(png).substr(1, 3), "PNG");

    // Leaves the screen size but no points: the report says so and still exits with 0.
    std::ofstream(settings_) << "[SETTING]\nCalibration-Screen-x=1024\nCalibration-Screen-y=768\n";
    const RunResult empty = Run("--report --settings " + settings_, "");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_NE(empty.out.find("no usable lattice"), std::string::npos) << empty.out;
}

} // namespace
