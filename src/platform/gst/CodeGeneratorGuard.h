// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brivanta {

/// What the guard needs to know of a directory.
struct DirectoryProbe {
    /// True when this process can make files in the directory.
    std::function<bool(const std::string& dir)> Writable;
    /// Bytes that this process may still write there; empty when unknown.
    std::function<std::optional<std::uint64_t>(const std::string& dir)> FreeBytes;
    /// The environment variable, empty when unset.
    std::function<std::string(const char* name)> Env;
};

/// The probe of the real file system and environment.
DirectoryProbe SystemDirectoryProbe();

/// GStreamer's conversion elements generate machine code at run time (ORC) into a file that
/// they map from the first writable directory of $XDG_RUNTIME_DIR, $HOME and $TMPDIR. On a
/// full file system the file is made all the same, and the first write into the mapping
/// kills the process with SIGBUS. True when that first directory lacks the room for it:
/// the generator must then use its fallback (plain compiled code, somewhat slower). False
/// as well when the user chose a mode for the generator already ("ORC_CODE").
bool CodeGeneratorNeedsFallback(const DirectoryProbe& probe);

/// Tells the generator to use its fallback when CodeGeneratorNeedsFallback says so, by
/// setting ORC_CODE=backup. Sets an environment variable: call it before any thread starts.
/// True when it did.
bool AvoidCodeGeneratorOnFullDisk();

} // namespace brivanta
