// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace brivanta {

/// A shared object loaded at run time. Destroying the object unloads it (the system keeps it
/// mapped while other handles to the same file are open).
class DynamicLibrary {
public:
    /// Longest file name that is looked for; a longer one counts as not found.
    static constexpr std::size_t kMaxPath = 260;

    virtual ~DynamicLibrary() = default;

    /// Address of the exported symbol name; null when the library does not export it.
    [[nodiscard]] virtual void* Symbol(const char* name) const = 0;

    /// The file name the library was opened with.
    virtual const std::string& Path() const = 0;

    /// Symbol(name) as a function pointer of type Fn; null when missing.
    template <typename Fn> [[nodiscard]] Fn Function(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }
};

/// Loads the shared object at path with all its symbols resolved now and kept local to it.
/// Empty when the file is missing or cannot be loaded, when path is longer than kMaxPath, or
/// when it is not an absolute path: a bare or relative name would have the loader search its
/// library path or the working directory for some other file. Failures go to the log.
[[nodiscard]] std::unique_ptr<DynamicLibrary> OpenDynamicLibrary(const std::string& path);

/// True when a shared object with exactly this file name is loaded in the process.
[[nodiscard]] bool IsDynamicLibraryLoaded(const std::string& path);

/// Full file name of the loaded object that holds address (a function or data of it); empty
/// when no loaded object contains it.
std::string ModulePathOf(const void* address);

/// The system's library directory: the directory of the C library's shared object, ending
/// with "/". Empty when it cannot be found.
std::string SystemLibraryDirectory();

} // namespace brivanta
