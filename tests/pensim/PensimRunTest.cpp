// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built pensim program as a user or a test script would.

#include "pensim/CameraModel.h"
#include "pensim/PensimTypes.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawn needs the environment passed explicitly, and POSIX leaves this declaration to the
// program. It must stay at global scope: inside the namespace it would name a different variable
// and fail to link.
extern char** environ;

namespace brivanta::pensim {
namespace {

namespace fs = std::filesystem;

const std::string Program = std::string(BRIVANTA_DIST_DIR) + "/pensim";

struct RunResult {
    int exitCode = -1; ///< -1 when killed by a signal
    std::string err;
};

// Gives each test its own temporary directory. Run is Spawn followed by Wait; tests that must act
// while pensim is running call the two separately. Each Spawn truncates the same stderr.txt, so
// wait for one process before starting the next.
class PensimRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it chose.
        char templ[] = "/tmp/pensim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& text) const {
        const fs::path p = dir_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a child process opens it. Binary mode keeps the line ends as given.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // Reads the whole file as bytes. A file that cannot be opened gives an empty string rather
    // than an error.
    static std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Starts pensim with standard input, output and error redirected to files (or fds).
    pid_t Spawn(const std::vector<std::string>& args, const std::string& in, int outFd = -1,
                const std::string& out = "/dev/null") const {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        // A descriptor given in outFd takes precedence, and out is then ignored. The copy made by
        // dup2 on descriptor 1 loses the close-on-exec flag, so it stays open in pensim even if
        // outFd itself does not. The caller still owns outFd and must close it.
        if (outFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        const std::string err = (dir_ / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The array holds pointers into Program and args without copying the text; both outlive
        // the call. The casts are needed only because posix_spawn takes pointers to non-const
        // characters.
        std::vector<char*> argv{const_cast<char*>(Program.c_str())};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // The argument list has no length of its own; the null pointer marks its end.
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns the error number itself instead of setting errno, so 0 is the only
        // success value.
        EXPECT_EQ(posix_spawn(&pid, Program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Must be called once for each Spawn, which also reaps the child. The error text is read only
    // after the process has ended, so it is complete.
    RunResult Wait(pid_t pid) const {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        RunResult r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = Slurp(dir_ / "stderr.txt");
        return r;
    }

    RunResult Run(const std::vector<std::string>& args, const std::string& in = "/dev/null",
                  const std::string& out = "/dev/null") const {
        return Wait(Spawn(args, in, -1, out));
    }

    fs::path dir_;
};

// frames is the total expected in the output, including the final hold when the script comes from
// standard input.
struct FramesCase {
    const char* name;
    const char* script;
    bool fromStdin;
    std::size_t frames;
};

// PensimRun already derives from Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class PensimFrames : public PensimRun, public ::testing::WithParamInterface<FramesCase> {};

TEST_P(PensimFrames, WritesExactlyTheScriptsFrames) {
    const fs::path script = Write("script.txt", GetParam().script);
    const fs::path out = dir_ / "frames.raw";
    const RunResult r =
        GetParam().fromStdin
            ? Run({"--fps", "0", "--final-hold", "2", "--output", out.string()}, script.string())
            : Run({"--fps", "0", "--script", script.string(), "--output", out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One frame is 921600 bytes, so 5 frames must give exactly 4608000. Comparing the size in
    // bytes also catches a frame that was only partly written.
    EXPECT_EQ(fs::file_size(out), GetParam().frames * 640 * 480 * 3);
}

// The move case adds up to 7 + 1 + 2 = 10 frames, and its last line has no newline at the end.
// Standard input gives 1 + 3 + 1 = 5, plus 2 for the final hold. A script of comments still
// creates the output file, with 0 bytes.
INSTANTIATE_TEST_SUITE_P(
    Scripts, PensimFrames,
    ::testing::Values(FramesCase{"OnThenHold", "on 100 100\nhold 4\n", false, 5},
                      FramesCase{"MoveOffHold", "# demo\nmove 0 0 1023 767 7\n\noff\nframes 2",
                                 false, 10},
                      FramesCase{"OnlyComments", "# nothing\n", false, 0},
                      // From standard input: its frames, then the final hold of 2.
                      FramesCase{"StandardInput", "on 500 300\nhold 3\noff\n", true, 7}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PensimRun, TheFrameShowsTheSpotAtTheReportedCameraPoint) {
    const fs::path point = dir_ / "point.txt";
    const std::vector<std::string> camera{"--rotate180", "--k1", "-0.1"};
    std::vector<std::string> query = camera;
    // The same camera options go into this query and into the rendering runs below; otherwise the
    // reported point would belong to another picture.
    query.insert(query.end(), {"--camera-point", "300", "600"});
    ASSERT_EQ(Run(query, "/dev/null", point.string()).exitCode, 0);
    int x = -1, y = -1;
    std::istringstream(Slurp(point)) >> x >> y;
    // The margin of 6 pixels keeps the neighbours read below, at x + 6 and y - 6, inside the
    // frame.
    ASSERT_TRUE(x >= 6 && x < 634 && y >= 6 && y < 474) << x << " " << y;

    const fs::path script = Write("script.txt", "on 300 600\n");
    // Every call writes the same frames.raw, so the content is read into memory before the next
    // run overwrites it.
    const auto frameFor = [&](const std::vector<std::string>& extra) {
        const fs::path out = dir_ / "frames.raw";
        std::vector<std::string> run = camera;
        run.insert(run.end(), extra.begin(), extra.end());
        run.insert(run.end(),
                   {"--fps", "0", "--script", script.string(), "--output", out.string()});
        EXPECT_EQ(Run(run).exitCode, 0);
        return Slurp(out);
    };
    // Byte offsets written out as a reader of each layout computes them: top row first as
    // "rawvideoparse" and a camera have it, bottom row first as the frame ring holds it.
    const auto topFirst = [](int px, int py) {
        return (static_cast<std::size_t>(py) * 640 + static_cast<std::size_t>(px)) * 3;
    };
    const auto bottomFirst = [](int px, int py) {
        return ((479 - static_cast<std::size_t>(py)) * 640 + static_cast<std::size_t>(px)) * 3;
    };
    const std::string byDefault = frameFor({});
    const std::string bottomUp = frameFor({"--bottom-up"});
    ASSERT_EQ(byDefault.size(), FrameBytes);
    ASSERT_EQ(bottomUp.size(), FrameBytes);
    // Plain char may be signed, in which case a byte of 255 would read as -1 and fail the
    // comparison.
    const auto green = [](const std::string& frame, std::size_t at) {
        return static_cast<unsigned char>(frame[at + 1]);
    };
    EXPECT_EQ(green(byDefault, topFirst(x, y)), 255);
    EXPECT_LT(green(byDefault, topFirst(x + 6, y)), 150);
    EXPECT_LT(green(byDefault, topFirst(x, y - 6)), 150);
    // Reading with the wrong layout lands on row 479 - y, which must be dark. This works only
    // while the spot is away from the middle rows, where y and 479 - y nearly meet; keep that in
    // mind when changing the screen point.
    EXPECT_LT(green(byDefault, bottomFirst(x, y)), 150) << "the rows run bottom first";
    EXPECT_EQ(green(bottomUp, bottomFirst(x, y)), 255);
    EXPECT_LT(green(bottomUp, bottomFirst(x, y - 6)), 150);
    EXPECT_LT(green(bottomUp, topFirst(x, y)), 150) << "--bottom-up writes the top row first";
}

TEST_F(PensimRun, ABadScriptNamesItsLinesAndWritesNothing) {
    const fs::path script = Write("bad.txt", "on 1 1\nhold 2\nwiggle\nmove 1 2\n");
    const fs::path out = dir_ / "frames.raw";
    const RunResult r = Run({"--script", script.string(), "--output", out.string()});
    // Both bad lines are reported in one run, and the script is checked before the output is
    // opened, so not even an empty file appears.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("bad.txt:3: unknown command 'wiggle'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bad.txt:4:"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PensimRun, ABadLineOnStandardInputStopsWithItsNumber) {
    const fs::path script = Write("in.txt", "on 1 1\n\nhold nine\n");
    const RunResult r = Run({"--fps", "0"}, script.string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("<stdin>:3: 'nine' is not a whole frame count"), std::string::npos)
        << r.err;
}

TEST_F(PensimRun, BadCommandLinesAreRefused) {
    // The cases cover a value out of range, incomplete values, options that cannot stand alone, an
    // unknown option and a flag given a value. The last list of corners has all eight numbers and
    // is refused all the same.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--fps", "-1"},
                                                 {"--screen", "1024"},
                                                 {"--corners", "1,2,3"},
                                                 {"--mkfifo"},
                                                 {"--loop"},
                                                 {"--frobnicate"},
                                                 {"--bottom-up=yes"},
                                                 {"--corners", "565,62,80,50,30,440,615,452"}}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_NE(r.err.find("pensim: "), std::string::npos) << args[0];
    }
}

TEST_F(PensimRun, AReaderThatGoesAwayEndsItCleanly) {
    int fds[2];
    // Close-on-exec, so that pensim does not hold a read end of its own pipe.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // A million frames are far more than a pipe can hold, so pensim is still writing when the read
    // end is closed.
    const fs::path script = Write("long.txt", "on 512 384\nhold 1000000\n");
    // The parent closes its own copy of the write end right after this. If it stayed open, the
    // read below would block for good when pensim ended early, instead of returning 0.
    const pid_t pid = Spawn({"--fps", "0", "--script", script.string()}, "/dev/null", fds[1]);
    ::close(fds[1]);
    std::vector<char> frame(FrameBytes);
    std::size_t got = 0;
    // A pipe hands over a frame in pieces, so reading goes on until one is whole. A result of 0
    // here would mean that pensim ended before its first frame was out.
    while (got < frame.size()) {
        const ssize_t n = ::read(fds[0], frame.data() + got, frame.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    const RunResult r = Wait(pid);
    // A process killed by SIGPIPE would show up as -1. The 3 shows that pensim noticed the failed
    // write and exited by itself.
    EXPECT_EQ(r.exitCode, 3) << "killed by a signal or wrong status; stderr: " << r.err;
    EXPECT_NE(r.err.find("the reader closed standard output"), std::string::npos) << r.err;
}

TEST_F(PensimRun, MakesAFifoWritesThroughItAndRemovesIt) {
    const fs::path fifo = dir_ / "camera.fifo";
    const fs::path script = Write("s.txt", "on 10 10\nhold 2\n");
    // Spawn instead of Run: opening a FIFO for writing normally waits for a reader, and this test
    // is that reader, so waiting for the exit first would never end.
    const pid_t pid =
        Spawn({"--fps", "0", "--script", script.string(), "--output", fifo.string(), "--mkfifo"},
              "/dev/null");
    // Give the program up to ten seconds to create the FIFO.
    struct stat st {};
    for (int i = 0; i < 1000 && ::stat(fifo.c_str(), &st) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // st starts out as zeros, so if the loop runs out without finding the file, mode 0 is not a
    // FIFO and the test stops here.
    ASSERT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::size_t total = 0;
    char buf[65536];
    // On a FIFO, read returns 0 once the last writer has closed its end, which ends the loop. The
    // data has to be drained before Wait, since pensim cannot finish while its writes are blocked.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const RunResult r = Wait(pid);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One frame for "on" and two for the hold.
    EXPECT_EQ(total, 3 * FrameBytes);
    EXPECT_FALSE(fs::exists(fifo));
}

TEST_F(PensimRun, LatticeLinesParseAndLieInTheFrame) {
    const fs::path out = dir_ / "lattice.txt";
    ASSERT_EQ(
        Run({"--lattice", "--screen", "1366x768", "--mirror"}, "/dev/null", out.string()).exitCode,
        0);
    std::map<std::string, int> values;
    std::istringstream text(Slurp(out));
    for (std::string line; std::getline(text, line);) {
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        std::size_t used = 0;
        const int v = std::stoi(line.substr(eq + 1), &used);
        // stoi stops quietly at the first character that is not part of the number. Requiring that
        // it used everything after the '=' refuses a value such as "12px", where it would use only
        // 2 characters.
        EXPECT_EQ(used, line.size() - eq - 1) << line;
        values[line.substr(0, eq)] = v;
    }
    // 9 + 16 points with an x and a y each make 50 keys, and the two screen sizes and the
    // projector position make 53. This has to come before the lookups below, because operator[]
    // adds a missing key and would change the size.
    EXPECT_EQ(values.size(), 53u);
    EXPECT_EQ(values["Calibration-Screen-x"], 1366);
    EXPECT_EQ(values["Calibration-Screen-y"], 768);
    EXPECT_EQ(values["Projector Position"], 2);
    const auto inFrame = [&](const std::string& key) {
        // The key must be known to exist first: operator[] would supply 0 for a missing one, and 0
        // passes the range checks. A failed assertion leaves only this lambda, so the remaining
        // points are still checked.
        ASSERT_EQ(values.count(key + "-x"), 1u) << key;
        ASSERT_EQ(values.count(key + "-y"), 1u) << key;
        EXPECT_GE(values[key + "-x"], 0) << key;
        EXPECT_LT(values[key + "-x"], 640) << key;
        EXPECT_GE(values[key + "-y"], 0) << key;
        EXPECT_LT(values[key + "-y"], 480) << key;
    };
    for (int i = 1; i <= 9; ++i) {
        inFrame("Calibration " + std::to_string(i));
    }
    for (int i = 1; i <= 16; ++i) {
        inFrame("Calibration_2 " + std::to_string(i));
    }
}

// The demo's program directory (scripts/simulated-pen.sh): the shipped settings stay, only the
// calibration, the projector position and the camera are replaced by pensim's.
TEST_F(PensimRun, TheSimulatedProgramDirectoryKeepsEveryOtherShippedSetting) {
    const fs::path target = dir_ / "prog";
    // std::system runs sh, so bash is started explicitly to load the script and call its function.
    // The single quotes keep paths with spaces in one piece inside the double-quoted command.
    const std::string command = std::string(". '") + BRIVANTA_SOURCE_DIR +
                                "/scripts/simulated-pen.sh' && make_simulated_program_dir '" +
                                BRIVANTA_DIST_DIR + "' '" + target.string() + "' 1024 768";
    ASSERT_EQ(std::system(("bash -c \"" + command + "\"").c_str()), 0) << command;

    // Lines without '=' are skipped. The split is at the first '=', so a value may contain more of
    // them, as the camera pipeline's "location=" does.
    const auto settings = [](const fs::path& ini) {
        std::map<std::string, std::string> values;
        std::istringstream lines(Slurp(ini));
        for (std::string line; std::getline(lines, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        return values;
    };
    const auto shipped = settings(fs::path(BRIVANTA_DIST_DIR) / "Setting.ini");
    const auto made = settings(target / "Setting.ini");
    // sscanf returns 2 only if both the number and the axis were read. "Calibration 5-x" gives 5
    // and 'x' and counts as replaced. "Calibration-Screen-x" has no number at that place, so it is
    // compared like the other settings and must keep its shipped value.
    const auto replaced = [](const std::string& key) {
        int n = 0;
        char axis = 0;
        return std::sscanf(key.c_str(), "Calibration %d-%c", &n, &axis) == 2 ||
               std::sscanf(key.c_str(), "Calibration_2 %d-%c", &n, &axis) == 2 ||
               key == "Projector Position" || key == "Camera Pipeline";
    };
    // Without this check, a Setting.ini that is missing or empty would let the loop below pass
    // with nothing compared.
    ASSERT_GT(shipped.size(), 20u);
    for (const auto& [key, value] : shipped) {
        if (replaced(key))
            continue;
        // The check runs from the shipped file to the made one: a dropped or changed key fails, an
        // added key does not.
        const auto it = made.find(key);
        ASSERT_TRUE(it != made.end()) << "\"" << key << "\" was dropped";
        EXPECT_EQ(it->second, value) << key;
    }
    // Position 0 means that the value begins with this text; what follows in the pipeline is left
    // open. If the key is missing, at() throws and the test fails.
    EXPECT_EQ(made.at("Camera Pipeline").find("filesrc location=" + (target / "pen.fifo").string()), 0u);
    EXPECT_NE(made.at("Calibration 5-x"), "0");
}

} // namespace
} // namespace brivanta::pensim
