// The canvas program Snapsheet on a real X server, as a user and its peer see it: the frozen
// picture, its edge band, the commands and the reports.
#include "AppHarness.h"
#include "PenRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

const std::string kCanvasPeer = BRIVANTA_CANVAS_PEER;
const std::string kCanvasTitle = "Brivanta Screen Capture";
const std::string kFirstPicture = "brivanta.canvas: first full picture";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A CanvasPeer run whose standard output is kept in a file.
class PeerProgram {
public:
    PeerProgram(const Sandbox& box, std::vector<std::string> args, const std::string& tag)
        : out_(box.Root() / (tag + ".out")) {
        args.insert(args.begin(), kCanvasPeer);
        pid_ = SpawnProgram(args, -1, out_.string(), (box.Root() / (tag + ".err")).string());
    }
    ~PeerProgram() { EndProgram(pid_); }
    PeerProgram(const PeerProgram&) = delete;
    PeerProgram& operator=(const PeerProgram&) = delete;

    std::string Output() const { return ReadFile(out_); }
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
        for (auto end = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
            if (Output().find(text) != std::string::npos)
                return true;
        return false;
    }
    void End() { EndProgram(pid_); }

private:
    std::filesystem::path out_;
    int pid_ = -1;
};

/// The peer: a window that records the canvas's reports.
class Peer : public PeerProgram {
public:
    explicit Peer(const Sandbox& box) : PeerProgram(box, {"listen"}, "peer") {
        if (WaitForOutput("\n", 5s))
            std::istringstream(Output()) >> word_ >> id_;
    }
    const std::string& Id() const { return id_; }
    /// The reports so far, one "CODE VALUE" a line, after the "window" line.
    std::vector<std::string> Reports() const {
        std::vector<std::string> lines;
        std::istringstream in(Output());
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
    int Count(const std::string& report) const {
        int n = 0;
        for (const auto& r : Reports())
            n += r == report ? 1 : 0;
        return n;
    }
    bool WaitForCount(const std::string& report, int count, std::chrono::milliseconds limit) const {
        for (auto end = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
            if (Count(report) >= count)
                return true;
        return false;
    }

private:
    std::string word_;
    std::string id_;
};

/// A window of one colour, unmanaged, at a fixed place; optionally under every other window.
class ColourWindow : public PeerProgram {
public:
    ColourWindow(const Sandbox& box, int x, int y, int w, int h, const std::string& rrggbb,
                 bool below = false)
        : PeerProgram(box, Args(x, y, w, h, rrggbb, below), "paint-" + rrggbb) {
        ready_ = WaitForOutput("ready", 5s);
        std::this_thread::sleep_for(200ms); // painted
    }
    bool Ready() const { return ready_; }

private:
    static std::vector<std::string> Args(int x, int y, int w, int h, const std::string& c, bool below) {
        std::vector<std::string> a{"paint", std::to_string(x), std::to_string(y), std::to_string(w),
                                   std::to_string(h), c};
        if (below)
            a.push_back("below");
        return a;
    }
    bool ready_ = false;
};

using Rgb = std::array<unsigned char, 3>;
constexpr Rgb Colour(unsigned v) {
    return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v)};
}
constexpr Rgb Banded(unsigned v) { return Colour(v & 0xC0C0C0u); }

std::string Text(const Rgb& c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", c[0], c[1], c[2]);
    return buf;
}

class CanvasDisplay : public ::testing::Test {
protected:
    static constexpr unsigned kDesktop = 0x8F5A3C; // channels with low bits set: the band shows
    static constexpr unsigned kMark = 0x35E7A1;

    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
        desktop = std::make_unique<ColourWindow>(box, 0, 0, screen.width, screen.height, Hex(kDesktop));
        mark = std::make_unique<ColourWindow>(box, 301, 203, 97, 51, Hex(kMark));
        ASSERT_TRUE(desktop->Ready() && mark->Ready());
        peer = std::make_unique<Peer>(box);
        ASSERT_FALSE(peer->Id().empty()) << peer->Output();
    }

    static std::string Hex(unsigned v) { return Text(Colour(v)); }

    // Starts a canvas for the peer and waits for its picture and its three start reports.
    std::unique_ptr<AppProcess> StartCanvas() {
        auto canvas = std::make_unique<AppProcess>(box, std::vector<std::string>{peer->Id()}, "Snapsheet");
        EXPECT_TRUE(canvas->WaitForLog(kFirstPicture, 10s)) << canvas->Log();
        EXPECT_TRUE(peer->WaitForCount("5 0", 1, 5s)) << peer->Output();
        EXPECT_TRUE(peer->WaitForCount("2 1", 1, 5s)) << peer->Output();
        std::this_thread::sleep_for(200ms);
        return canvas;
    }

    std::string CanvasWindow() const {
        for (const auto& r : peer->Reports())
            if (r.rfind("4 ", 0) == 0)
                return r.substr(2);
        return {};
    }

    void SendCanvas(int code, int value) {
        PeerProgram send(box, {"send", CanvasWindow(), std::to_string(code), std::to_string(value)}, "send");
        std::this_thread::sleep_for(300ms); // received and painted
    }

    // Checks every pixel of the screen against what the canvas paints with the band on or off.
    void ExpectFrozenPicture(bool band) {
        const WindowImage shot = CaptureScreen();
        ASSERT_EQ(shot.width, screen.width);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const bool inMark = x >= 301 && x < 398 && y >= 203 && y < 254;
                const unsigned colour = inMark ? kMark : kDesktop;
                const bool edge = x < 15 || y < 15 || x >= shot.width - 15 || y >= shot.height - 15;
                const Rgb want = band && edge ? Banded(colour) : Colour(colour);
                if (shot.At(x, y) != want && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " is " + Text(shot.At(x, y)) +
                            ", not " + Text(want);
            }
        EXPECT_EQ(wrong, 0) << first;
    }

    ScreenExtent screen;
    Sandbox box;
    std::unique_ptr<ColourWindow> desktop;
    std::unique_ptr<ColourWindow> mark;
    std::unique_ptr<Peer> peer;
};

TEST_F(CanvasDisplay, FreezesTheScreenWithTheBandAtEveryEdge) {
    auto canvas = StartCanvas();
    ASSERT_EQ(WindowsNamed(kCanvasTitle, true).size(), 1u);
    EXPECT_FALSE(CanvasWindow().empty()) << peer->Output();

    // The desktop changes under the canvas and a window appears beneath it: neither shows.
    mark.reset();
    ColourWindow under(box, 600, 400, 80, 80, "ff00ff", true);
    std::this_thread::sleep_for(300ms);
    ExpectFrozenPicture(true);

    SendCanvas(6, 0); // the band off, at once
    ExpectFrozenPicture(false);
    SendCanvas(6, 1);
    ExpectFrozenPicture(true);

    // Commands that change nothing.
    for (int code : {0, 5, 7})
        SendCanvas(code, 0);
    SendCanvas(3, 0);
    ExpectFrozenPicture(true);
    EXPECT_TRUE(canvas->Running());
}

TEST_F(CanvasDisplay, ImageFlagZeroShowsWhiteAtTheNextRepaint) {
    auto canvas = StartCanvas();
    SendCanvas(2, 0); // stored, no repaint yet
    ExpectFrozenPicture(true);
    SendCanvas(3, 0);
    const WindowImage shot = CaptureScreen();
    ASSERT_EQ(shot.width, screen.width);
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 300}, {350, 220}, {screen.width / 2, screen.height / 2},
                               {screen.width - 1, screen.height - 1}})
        EXPECT_EQ(Text(shot.At(x, y)), "ffffff") << x << "," << y;
}

TEST_F(CanvasDisplay, ReportsOnTopChangesAtTheScreenCentreOnce) {
    auto canvas = StartCanvas();
    {
        ColourWindow over(box, screen.width / 2 - 20, screen.height / 2 - 20, 40, 40, "00ff00");
        EXPECT_TRUE(peer->WaitForCount("2 0", 1, 1500ms)) << peer->Output();
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(peer->Count("2 0"), 1) << peer->Output();
    }
    EXPECT_TRUE(peer->WaitForCount("2 1", 2, 1500ms)) << peer->Output();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(peer->Count("2 1"), 2) << peer->Output(); // the start's and the return's
    EXPECT_EQ(peer->Count("2 0"), 1) << peer->Output();
}

TEST_F(CanvasDisplay, TwoCopiesEndOnOneBroadcast) {
    auto first = StartCanvas();
    auto second = std::make_unique<AppProcess>(box, std::vector<std::string>{peer->Id()}, "Snapsheet");
    ASSERT_TRUE(second->WaitForLog(kFirstPicture, 10s)) << second->Log();
    PeerProgram broadcast(box, {"broadcast", "1", "0"}, "broadcast");
    EXPECT_EQ(first->WaitExit(5s), 0) << first->Log();
    EXPECT_EQ(second->WaitExit(5s), 0) << second->Log();
    EXPECT_TRUE(WindowsNamed(kCanvasTitle, false).empty());
}

TEST_F(CanvasDisplay, CommandLineWithoutAPeer) {
    AppProcess empty(box, {}, "Snapsheet");
    EXPECT_EQ(empty.WaitExit(5s), 0) << empty.Log();
    EXPECT_TRUE(WindowsNamed(kCanvasTitle, false).empty());

    // Not a number: no peer, and the canvas still works.
    AppProcess noPeer(box, {"toolbar"}, "Snapsheet");
    ASSERT_TRUE(noPeer.WaitForLog(kFirstPicture, 10s)) << noPeer.Log();
    EXPECT_EQ(WindowsNamed(kCanvasTitle, true).size(), 1u);
    EXPECT_TRUE(peer->Reports().empty()) << peer->Output();
    PeerProgram broadcast(box, {"broadcast", "1", "0"}, "broadcast");
    EXPECT_EQ(noPeer.WaitExit(5s), 0) << noPeer.Log();
}

} // namespace
} // namespace brivanta::testing
