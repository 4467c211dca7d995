// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fake/RecordingMessageBoxes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brivanta::test {

/// A temporary program directory, private registry folders and a call log that the
/// stand-in libraries append to.
class BindingFixture : public ::testing::Test {
protected:
    std::string ProgramDir() const { return dir_.Path().string() + "/"; }

    /// Copies the stand-in library fake (e.g. "fake_nexalim_ok") to name below the directory.
    std::string Install(const std::string& fake, const std::string& name) const {
        const std::filesystem::path to = dir_.Path() / name;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(std::string(BINDING_FAKE_DIR) + "/" + fake + ".so", to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to.string();
    }

    /// Copies a real library file to name below the directory.
    std::string InstallFile(const std::string& from, const std::string& name) const {
        const std::filesystem::path to = dir_.Path() / name;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        return to.string();
    }

    /// Writes the machine-wide registry file.
    void WriteMachineRegistry(const std::string& text) const { dir_.Write("etc/Brivanta/registry.ini", text); }

    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(logFile_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    bool Called(const std::string& line) const {
        for (const auto& l : Calls())
            if (l == line)
                return true;
        return false;
    }

    TempDir dir_;
    std::string logFile_ = dir_.File("calls.log");
    ScopedEnv log_{"BRIVANTA_TEST_CALL_LOG", logFile_};
    ScopedEnv home_{"HOME", dir_.File("home")};
    ScopedEnv configHome_{"XDG_CONFIG_HOME", dir_.File("config")};
    ScopedEnv configDirs_{"XDG_CONFIG_DIRS", dir_.File("etc")};
    RecordingMessageBoxes boxes_;
};

} // namespace brivanta::test
