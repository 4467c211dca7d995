// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace brivanta::testing {

/// A bright slide over the whole screen, as a teacher shows one: saturated white, green,
/// yellow and cyan areas on a dark page, the middle left dark for the pen's target. Shown in a
/// window of its own, not on the root: a root picture outlives the test in the compositors'
/// wallpaper of the tests after it. Ended with the object.
class SlideOnScreen {
public:
    /// Makes the picture in `dir` and shows it; Shown() says whether it came on the screen.
    explicit SlideOnScreen(const std::filesystem::path& dir) {
        const std::string slide = (dir / "slide.png").string();
        if (std::system(("convert -size 1024x768 xc:'#202020' -fill white -draw 'rectangle "
                         "40,40 470,340' -fill '#00ff00' -draw 'rectangle 554,40 984,340' "
                         "-fill yellow -draw 'rectangle 40,428 470,728' -fill cyan -draw "
                         "'rectangle 554,428 984,728' " +
                         slide)
                            .c_str()) != 0)
            return;
        std::vector<std::string> args{"display",      "-backdrop", "-background", "#202020",
                                      "-borderwidth", "0",         slide};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "display", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return;
        }
        for (int i = 0; i < 100 && !shown_; ++i) {
            shown_ = std::system("xwininfo -name Backdrop >/dev/null 2>&1") == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~SlideOnScreen() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SlideOnScreen(const SlideOnScreen&) = delete;
    SlideOnScreen& operator=(const SlideOnScreen&) = delete;

    [[nodiscard]] bool Shown() const noexcept { return shown_; }

private:
    pid_t pid_ = -1;
    bool shown_ = false;
};

} // namespace brivanta::testing
