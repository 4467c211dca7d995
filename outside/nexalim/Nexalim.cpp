// SPDX-License-Identifier: GPL-3.0-or-later
// The common library: one exported entry, "CommonService", returning the service table.

#include "CommonServiceTable.h"
#include "settings/Registry.h"

#include <cstring>

namespace brivanta {
namespace {

/// Accepts exactly the version the program was built against.
std::int32_t CheckVersion(const VersionRecord* version) {
    if (!version)
        return 1;
    return std::memcmp(version->Part, kCommonLibraryVersion.Part, sizeof version->Part) == 0 ? 0 : 1;
}

void Shutdown() {}

std::int32_t CopyKey(std::uint32_t srcRoot, const char* srcPath, std::uint32_t dstRoot,
                     const char* dstPath) {
    const auto src = RegistryRootFromHkey(srcRoot);
    const auto dst = RegistryRootFromHkey(dstRoot);
    if (!src || !dst || !srcPath || !dstPath)
        return 0;
    return CopyRegistryKey(*src, srcPath, *dst, dstPath) ? 1 : 0;
}

constexpr CommonServiceTable kTable = [] {
    CommonServiceTable t{};
    t.CheckVersion = &CheckVersion;
    t.Shutdown = &Shutdown;
    t.CopyRegistryKey = &CopyKey;
    return t;
}();

} // namespace
} // namespace brivanta

extern "C" __attribute__((visibility("default"))) const brivanta::CommonServiceTable* CommonService() {
    return &brivanta::kTable;
}
