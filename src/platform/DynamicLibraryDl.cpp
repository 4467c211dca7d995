// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DynamicLibrary.h"

#include "platform/Log.h"

#include <dlfcn.h>

namespace brivanta {

namespace {

class DlLibrary final : public DynamicLibrary {
public:
    DlLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~DlLibrary() override { ::dlclose(handle_); }
    DlLibrary(const DlLibrary&) = delete;
    DlLibrary& operator=(const DlLibrary&) = delete;

    void* Symbol(const char* name) const override { return ::dlsym(handle_, name); }
    const std::string& Path() const override { return path_; }

private:
    void* handle_;
    std::string path_;
};

std::string DirectoryPart(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

} // namespace

std::unique_ptr<DynamicLibrary> OpenDynamicLibrary(const std::string& path) {
    if (path.empty() || path.size() > DynamicLibrary::kMaxPath || path.front() != '/') {
        Log(logcat::Platform, "library not looked for (empty, relative or too long): " + path);
        return nullptr;
    }
    // RTLD_LOCAL: every library brings its own entry point under the same name
    // ("AA_GetFunctionTable" in Smoothline and its renderer), so none may leak into the
    // global namespace.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        Log(logcat::Platform, "cannot load " + path + ": " + (why ? why : "unknown error"));
        return nullptr;
    }
    return std::make_unique<DlLibrary>(handle, path);
}

bool IsDynamicLibraryLoaded(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return false;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle); // drops the reference RTLD_NOLOAD just took
    return true;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string SystemLibraryDirectory() {
    // The address is taken through a handle of the C library itself: taking &function in our
    // own code could yield a PLT stub of the main program, which dladdr would attribute to it.
    void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!libc)
        return {};
    const void* fn = ::dlsym(libc, "gnu_get_libc_version");
    std::string dir = DirectoryPart(ModulePathOf(fn));
    ::dlclose(libc);
    return dir;
}

} // namespace brivanta
