// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OutsideTypes.h"

namespace brivanta {

/// Entry point of the common library Nexalim.
inline constexpr const char* kCommonServiceEntry = "CommonService";

/// The common library's table slots that the program calls.
inline constexpr std::size_t kCommonSlotCheckVersion = 2;
inline constexpr std::size_t kCommonSlotShutdown = 3;
inline constexpr std::size_t kCommonSlotCopyRegistryKey = 22;
inline constexpr std::size_t kCommonSlotCount = 23;

/// The record the program asks the common library to accept.
inline constexpr VersionRecord kCommonLibraryVersion{{0, 9, 1, 0}};

extern "C" {
/// 0 = the library accepts the caller's version; anything else refuses it.
typedef std::int32_t (*CommonCheckVersionFn)(const VersionRecord* version);
/// Releases what the library holds; the table stays readable until the library is unloaded.
typedef void (*CommonShutdownFn)(void);
/// Copies the key srcPath below srcRoot with its values and subkeys to dstPath below dstRoot.
/// Roots are the root-key handles 0x80000001 (current user) and 0x80000002 (local machine);
/// paths are NUL-terminated and separated by backslashes. Nonzero = the destination exists.
typedef std::int32_t (*CommonCopyRegistryKeyFn)(std::uint32_t srcRoot, const char* srcPath,
                                                std::uint32_t dstRoot, const char* dstPath);
}

/// The table "CommonService" returns; slots the program does not call may be null.
struct CommonServiceTable {
    TableSlotFn Reserved0[2];
    CommonCheckVersionFn CheckVersion;       // slot 2
    CommonShutdownFn Shutdown;               // slot 3
    TableSlotFn Reserved4[18];
    CommonCopyRegistryKeyFn CopyRegistryKey; // slot 22
};
static_assert(offsetof(CommonServiceTable, CheckVersion) == kCommonSlotCheckVersion * sizeof(TableSlotFn));
static_assert(offsetof(CommonServiceTable, Shutdown) == kCommonSlotShutdown * sizeof(TableSlotFn));
static_assert(offsetof(CommonServiceTable, CopyRegistryKey) ==
              kCommonSlotCopyRegistryKey * sizeof(TableSlotFn));
static_assert(sizeof(CommonServiceTable) == kCommonSlotCount * sizeof(TableSlotFn));

extern "C" typedef const CommonServiceTable* (*CommonServiceEntryFn)(void);

} // namespace brivanta
