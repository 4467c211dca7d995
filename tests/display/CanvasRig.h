// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the canvas tests need around the programs: the CanvasPeer helper as the canvas's peer,
// as coloured windows, as a panel and as an on-screen keyboard, and the colours the canvas
// paints.
#include "AppHarness.h"
#include "PenRig.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brivanta::testing {

using namespace std::chrono_literals;

inline const std::string kCanvasPeer = BRIVANTA_CANVAS_PEER;
inline const std::string kCanvasTitle = "Brivanta Screen Capture";
inline const std::string kFirstPicture = "brivanta.canvas: first full picture";

inline std::string ReadFile(const std::filesystem::path& path) {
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

constexpr Rgb Colour(unsigned v) {
    return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v)};
}
constexpr Rgb Banded(unsigned v) { return Colour(v & 0xC0C0C0u); }

/// The first word after "window" in a CanvasPeer's output: the window it made.
inline std::string WindowIn(const std::string& output) {
    std::istringstream in(output);
    std::string word, id;
    in >> word >> id;
    return word == "window" ? id : std::string();
}

} // namespace brivanta::testing
