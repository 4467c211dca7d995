// SPDX-License-Identifier: GPL-3.0-or-later
// When GStreamer's code generator must use its fallback: the first directory where it would
// put its code decides, as the generator itself goes through them.
#include "platform/gst/CodeGeneratorGuard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace brivanta {
namespace {

// Checks the fallback decision against a made-up environment, so the machine's own variables and
// disks play no part. A table row supplies variables, writable directories and free bytes, and the
// test body turns them into the three callbacks of a DirectoryProbe. CodeGeneratorNeedsFallback
// sees nothing but those callbacks, and its answer is compared with the row's last field.
constexpr std::uint64_t kMiB = 1024 * 1024;

struct GuardCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::set<std::string> writable;
    std::map<std::string, std::uint64_t> free;
    bool fallback;
};

class CodeGeneratorGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(CodeGeneratorGuard, FallsBackOnlyWhenItsDirectoryIsFull) {
    const GuardCase& c = GetParam();
    DirectoryProbe probe;
    // A variable the row leaves out reads as an empty string, so unset and empty look alike to the
    // caller.
    probe.Env = [&](const char* name) {
        const auto it = c.env.find(name);
        return it == c.env.end() ? std::string() : it->second;
    };
    probe.Writable = [&](const std::string& dir) { return c.writable.count(dir) > 0; };
    // No entry means unknown, which is not the same as an entry of 0: a writable runtime directory
    // expects false with no entry and true with 0 bytes.
    probe.FreeBytes = [&](const std::string& dir) -> std::optional<std::uint64_t> {
        const auto it = c.free.find(dir);
        return it == c.free.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    };
    EXPECT_EQ(CodeGeneratorNeedsFallback(probe), c.fallback);
}

const std::map<std::string, std::string> kEnv{
    {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/u"}, {"TMPDIR", "/tmp"}};

// FullRuntimeDir expects true although home has 9 MiB free, because a later directory does not
// rescue a full writable one. Once the runtime directory is unwritable its 0 bytes stop counting
// and home decides: 4096 bytes give true, 9 MiB give false.
INSTANTIATE_TEST_SUITE_P(
    Directories, CodeGeneratorGuard,
    ::testing::Values(
        GuardCase{"RuntimeDirWithRoom", kEnv, {"/run/user/1000", "/home/u"}, {{"/run/user/1000", 8 * kMiB}}, false},
        GuardCase{"FullRuntimeDir", kEnv, {"/run/user/1000", "/home/u"}, {{"/run/user/1000", 0}, {"/home/u", 9 * kMiB}}, true},
        GuardCase{"UnwritableRuntimeDirFullHome", kEnv, {"/home/u"}, {{"/run/user/1000", 0}, {"/home/u", 4096}}, true},
        GuardCase{"UnwritableRuntimeDirRoomyHome", kEnv, {"/home/u"}, {{"/run/user/1000", 0}, {"/home/u", 9 * kMiB}}, false},
        GuardCase{"NoRuntimeDirFullHome", {{"HOME", "/home/u"}}, {"/home/u"}, {{"/home/u", 0}}, true},
        GuardCase{"NothingWritable", kEnv, {}, {}, false},
        GuardCase{"FreeSpaceUnknown", kEnv, {"/run/user/1000"}, {}, false},
        GuardCase{"UserChoseAMode",
                  {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"ORC_CODE", "emulate"}},
                  {"/run/user/1000"}, {{"/run/user/1000", 0}}, false}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brivanta
