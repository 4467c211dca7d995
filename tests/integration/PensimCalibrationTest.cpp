// SPDX-License-Identifier: GPL-3.0-or-later
// pensim's camera, calibrated perfectly, and the mapping that brivanta-calib builds from the
// stored points: every screen point the camera sees must map back to itself.

#include "pensim/CameraModel.h"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace brivanta::pensim {
namespace {

namespace fs = std::filesystem;

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

struct Ran {
    int exitCode = -1; ///< -1 when killed by a signal
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A scratch directory, and the programs run with their standard streams in files there.
class ScratchDir {
public:
    ScratchDir() {
        char templ[] = "/tmp/brivanta-integration-XXXXXX";
        if (::mkdtemp(templ) != nullptr) {
            dir_ = templ;
        }
    }
    ~ScratchDir() {
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const fs::path& Path() const { return dir_; }

    fs::path Write(const std::string& name, const std::string& text) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    Ran Run(const std::string& program, const std::vector<std::string>& args,
            const std::string& input = {}) const {
        const std::string in = Write("stdin.txt", input).string();
        const std::string out = (dir_ / "stdout.txt").string();
        const std::string err = (dir_ / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        Ran r;
        const int spawned =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            r.err = "cannot start " + program;
            return r;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }

private:
    fs::path dir_;
};

/// The shipped Setting.ini with every "key=value" line of `lines` in place of its key's
/// line; keys the file lacks are added at the end of its only section.
std::string SettingsWith(const std::string& shipped, const std::string& lines) {
    std::map<std::string, std::string> replace;
    std::istringstream given(lines);
    for (std::string line; std::getline(given, line);) {
        if (const auto eq = line.find('='); eq != std::string::npos) {
            replace[line.substr(0, eq)] = line;
        }
    }
    std::string text;
    std::istringstream file(shipped);
    for (std::string line; std::getline(file, line);) {
        const auto eq = line.find('=');
        const auto hit = eq == std::string::npos ? replace.end() : replace.find(line.substr(0, eq));
        if (hit != replace.end()) {
            text += hit->second + "\n";
            replace.erase(hit);
        } else {
            text += line + "\n";
        }
    }
    for (const auto& [key, line] : replace) {
        text += line + "\n";
    }
    return text;
}

struct OutsidePoint {
    PixelPoint camera;
    int zone; ///< ClassifyOutside's code: 0 top/bottom, 1 left, 2 neither, 3 right
};

struct CameraCase {
    const char* name;
    std::vector<std::string> args; ///< pensim's camera options
    CameraSettings settings;       ///< the same camera for brivanta_pensim_core
    /// Largest error allowed at any point, in screen pixels per axis (see below).
    int tolerance;
    std::vector<OutsidePoint> outside;
};

void PrintTo(const CameraCase& c, std::ostream* os) {
    *os << c.name;
}

CameraSettings Keystoned() {
    // A projector well below the screen's centre: the top edge much shorter than the bottom.
    CameraSettings s;
    s.corners = {{{150, 40}, {500, 60}, {620, 455}, {15, 430}}};
    return s;
}

CameraSettings Barrel() {
    CameraSettings s;
    s.lens.k1 = -0.15;
    return s;
}

// How far a mapped point may be off, per axis, in screen pixels. What every camera shares:
//  - quantisation, 3: the spot is drawn on a whole camera pixel (half a pixel off, and one
//    camera pixel spans about 1024 / 440 = 2.3 screen pixels), and the mapping truncates
//    twice (the lattice intersections and the interpolation);
//  - the mapping's own zone correction, up to 4: it moves screen y by +3 in the band from
//    h/6 to h/3 and by +4 in the lower corners (CalibrationTable::ShiftByZone);
//  - the cell-centre targets, up to 6: they are shown at (262, 198), (765, 199), (262, 573),
//    (766, 574), but their lattice points stand for (256, 192), (768, 192), (256, 576),
//    (768, 576) in the interpolation, so even a flat, undistorted camera is 6 pixels off
//    around the first lattice column and row.
// Measured with a lattice taken at the quarter points instead, these leave 0 for a flat
// camera and 3 for the default one. The interpolation is bilinear in each of the 16 cells,
// the camera projective, and a strong keystone or a lens bends a cell's inside further: the
// keystoned and the barrel camera get that measured part on top (9 and 12 with the quarter-
// point lattice). The bounds sit one pixel above the worst error seen on this grid; gross
// faults (a swapped lattice point, a turned axis, a cell off by one) are off by tens of pixels.
const CameraCase Cameras[] = {
    {"Default",
     {},
     CameraSettings{},
     9,
     {{{5, 240}, 1}, {{635, 240}, 3}, {{320, 5}, 0}, {{320, 475}, 0}, {{60, 120}, 2}}},
    {"Keystoned",
     {"--corners", "150,40,500,60,620,455,15,430"},
     Keystoned(),
     12,
     {{{3, 240}, 1}, {{636, 240}, 3}, {{320, 8}, 0}, {{320, 476}, 0}, {{110, 60}, 2}}},
    {"BarrelLens",
     {"--k1", "-0.15"},
     Barrel(),
     13,
     {{{5, 240}, 1}, {{635, 240}, 3}, {{320, 5}, 0}, {{320, 475}, 0}}},
};

class PensimThroughCalibration : public ::testing::TestWithParam<CameraCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.Path().empty());
        std::vector<std::string> args = GetParam().args;
        args.emplace_back("--lattice");
        const Ran lattice = scratch_.Run(PENSIM_PROGRAM, args);
        ASSERT_EQ(lattice.exitCode, 0) << lattice.err;
        settings_ =
            scratch_.Write("Setting.ini", SettingsWith(Slurp(SHIPPED_SETTINGS), lattice.out));
        std::string error;
        camera_ = CameraModel::Create(GetParam().settings, error);
        ASSERT_TRUE(camera_) << error;
    }

    /// brivanta-calib's answer for each camera point, one line each.
    std::vector<std::string> Map(const std::vector<PixelPoint>& points) const {
        std::string input;
        for (const PixelPoint& p : points) {
            input += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
        }
        const Ran r =
            scratch_.Run(CALIB_PROGRAM,
                         {"--settings", settings_.string(), "--screen",
                          std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight)},
                         input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines.size(), points.size()) << r.out << r.err;
        return lines;
    }

    ScratchDir scratch_;
    fs::path settings_;
    std::optional<CameraModel> camera_;
};

TEST_P(PensimThroughCalibration, TheProgramAndTheLibraryAgreeOnCameraPoints) {
    for (const PointF p : {PointF{512, 384}, PointF{7, 760}, PointF{1000, 20}}) {
        std::vector<std::string> args = GetParam().args;
        args.insert(args.end(), {"--camera-point", std::to_string(p.x), std::to_string(p.y)});
        const Ran r = scratch_.Run(PENSIM_PROGRAM, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto expected = camera_->SpotCentre(p);
        ASSERT_TRUE(expected);
        EXPECT_EQ(r.out, std::to_string(expected->x) + " " + std::to_string(expected->y) + "\n")
            << "screen " << p.x << "," << p.y;
    }
}

// A grid over the whole screen but its outermost 12 pixels: the lattice's straight outer
// edge stands for the screen's edge, and a keystone or a lens bends that edge by a camera
// pixel or two, so the last few screen pixels may fall just outside the calibrated region.
TEST_P(PensimThroughCalibration, EveryScreenPointMapsBackToItself) {
    constexpr int Margin = 12;
    constexpr int Step = 24;
    std::vector<PointF> screen;
    std::vector<PixelPoint> cameraPoints;
    for (int y = Margin; y < ScreenHeight - Margin; y += Step) {
        for (int x = Margin; x < ScreenWidth - Margin; x += Step) {
            const PointF p{double(x), double(y)};
            const auto c = camera_->SpotCentre(p);
            ASSERT_TRUE(c);
            screen.push_back(p);
            cameraPoints.push_back(*c);
        }
    }
    const std::vector<std::string> mapped = Map(cameraPoints);
    ASSERT_EQ(mapped.size(), screen.size());
    const int tolerance = GetParam().tolerance;
    double sum = 0;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const auto where = [&] {
            std::ostringstream s;
            s << "screen " << screen[i].x << "," << screen[i].y << " seen at camera "
              << cameraPoints[i].x << "," << cameraPoints[i].y << " printed '" << mapped[i] << "'";
            return s.str();
        };
        int sx = 0, sy = 0;
        std::istringstream line(mapped[i]);
        if (!(line >> sx >> sy)) {
            ADD_FAILURE() << where();
            continue;
        }
        EXPECT_LE(std::fabs(sx - screen[i].x), tolerance) << where();
        EXPECT_LE(std::fabs(sy - screen[i].y), tolerance) << where();
        sum += std::hypot(sx - screen[i].x, sy - screen[i].y);
    }
    // The offsets above are local; on average the mapping must stay close (measured: 3.7,
    // 5.3 and 7.0 pixels).
    EXPECT_LT(sum / static_cast<double>(screen.size()), tolerance * 0.6);
}

TEST_P(PensimThroughCalibration, PointsFarOutsideTheScreenNameTheirZone) {
    std::vector<PixelPoint> points;
    for (const OutsidePoint& o : GetParam().outside) {
        points.push_back(o.camera);
    }
    const std::vector<std::string> printed = Map(points);
    ASSERT_EQ(printed.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(printed[i], "outside " + std::to_string(GetParam().outside[i].zone))
            << "camera " << points[i].x << "," << points[i].y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, PensimThroughCalibration, ::testing::ValuesIn(Cameras),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace brivanta::pensim
