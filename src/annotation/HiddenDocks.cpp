// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/HiddenDocks.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace brivanta {

// Remembers which docks are hidden both in hidden_ and in a text file of one decimal window id per
// line, and merges the two whenever it hides or shows. Hide writes the merged list before it
// touches a window, and Show drops it only after trying each id, so an interruption leaves the ids
// on file. With an empty path only the list in memory is used.
HiddenDocks::HiddenDocks(DesktopWindows& desktop, std::filesystem::path stateFile)
    : desktop_(desktop), file_(std::move(stateFile)) {}

std::filesystem::path HiddenDocks::DefaultStateFile() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    // A relative path would name a different file for each working directory, so it counts as no
    // directory.
    if (!dir || dir[0] != '/')
        return {};
    return std::filesystem::path(dir) / "brivanta-hidden-docks";
}

std::vector<WindowId> HiddenDocks::ReadFile() const {
    std::vector<WindowId> ids;
    if (file_.empty())
        return ids;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) {
        char* end = nullptr;
        const unsigned long long id = std::strtoull(line.c_str(), &end, 10);
        // The whole line must be a nonzero number: a blank line gives 0 and "12x" stops at the x,
        // so both are skipped.
        if (id != 0 && end && *end == '\0')
            ids.push_back(static_cast<WindowId>(id));
    }
    return ids;
}

void HiddenDocks::WriteFile() const {
    if (file_.empty())
        return;
    std::error_code ec;
    // No list means no file. A file that is already absent is no error here.
    if (hidden_.empty()) {
        std::filesystem::remove(file_, ec);
        return;
    }
    std::string text;
    for (const WindowId id : hidden_)
        text += std::to_string(id) + "\n";
    // A whole file or none: written beside it, then renamed over it.
    const std::filesystem::path temp = file_.string() + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // A failed close counts as a failed write, because some write errors are reported only then.
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (ok)
        std::filesystem::rename(temp, file_, ec);
    // The earlier state file keeps its contents on failure, since only the temporary one was
    // written.
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        Log(logcat::Annotation, "the hidden dock windows could not be written to " + file_.string());
    }
}

void HiddenDocks::Hide() {
    // Docks a previous run left hidden stay on the list, so that Show brings them back too.
    for (const WindowId id : ReadFile())
        if (std::find(hidden_.begin(), hidden_.end(), id) == hidden_.end())
            hidden_.push_back(id);
    const std::vector<WindowId> docks = desktop_.MappedDockWindows();
    for (const WindowId id : docks)
        if (std::find(hidden_.begin(), hidden_.end(), id) == hidden_.end())
            hidden_.push_back(id);
    // Written before hiding: a crash in between leaves the docks named, not lost.
    WriteFile();
    // Only the docks mapped just now; those taken from the file were hidden by an earlier run.
    for (const WindowId id : docks)
        if (!desktop_.HideWindow(id))
            Log(logcat::Annotation, "dock window " + std::to_string(id) + " could not be hidden");
}

void HiddenDocks::Show() {
    std::vector<WindowId> ids = hidden_;
    for (const WindowId id : ReadFile())
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    for (const WindowId id : ids) {
        if (!desktop_.IsDockWindow(id))
            continue; // gone, or the id now belongs to another window
        if (!desktop_.ShowWindow(id))
            Log(logcat::Annotation, "dock window " + std::to_string(id) + " could not be shown");
    }
    hidden_.clear();
    WriteFile();
}

} // namespace brivanta
