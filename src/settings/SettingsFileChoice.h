// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace brivanta {

/// Where "Setting.ini" is read and written for the life of the process.
struct SettingsFileChoice {
    std::string Path;     ///< the settings file; it may not exist yet
    bool PerUser = false; ///< under the user's configuration directory, not beside the program
    std::string Reason;   ///< why this file, one line for the log
    /// For the user, when the settings can be kept nowhere (the program directory cannot be
    /// written and the user's place cannot be made): what could not be written and where the
    /// settings could go. Empty otherwise.
    std::string Problem;
};

/// The user's configuration directory without a trailing "/": $XDG_CONFIG_HOME when it is an
/// absolute path, else $HOME/.config. Empty when neither gives one.
std::string UserConfigHome();

/// The program directory of an installed copy (ending with "/"), as the build configured it.
const std::string& InstalledProgramDirectory();

/// Decides where "Setting.ini" lives for a program in programDir (ending with "/").
///
/// A program directory that the user can write, and that is neither installedDir nor the
/// package's /usr/lib/brivanta, keeps the file next to the program. Otherwise (an installed
/// program, a read-only folder) writing there would fail or change files the package
/// manager owns, so the file is
/// UserConfigHome()/brivanta/Setting.ini; when the user has none yet, the shipped one from
/// programDir is copied there first (new directories are private to the user). Without any
/// user directory the program directory's file is used.
[[nodiscard]] SettingsFileChoice LocateSettingsFile(
    const std::string& programDir, const std::string& installedDir = InstalledProgramDirectory());

} // namespace brivanta
