// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceLock.h"
#include "platform/CommandTarget.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivanta {
namespace {
namespace fs = std::filesystem;

using Status = InstanceLock::Status;

using test::ScopedEnv;

/// A private runtime directory, and a home and cache that the fallback may use.
class InstanceLockTest : public ::testing::Test {
protected:
    // LockFilePath picks its directory from the environment and from directory modes, so each test
    // starts with both fixed. The runtime directory gets mode 0700 whatever the umask, because a
    // looser mode sends the lock to the cache, as LockPlace shows.
    void SetUp() override {
        root = temp.Path();
        dir = root / "run";
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        runtime.emplace("XDG_RUNTIME_DIR", dir.c_str());
        // This directory is not created here: a test that falls back to the cache also relies on
        // Acquire making the missing parents.
        home.emplace("HOME", (root / "home").c_str());
        // With this variable unset the fallback resolves to .cache under the HOME above, and not
        // to the cache of whoever runs the tests.
        cache.emplace("XDG_CACHE_HOME", std::nullopt);
        // Not this machine's /run/user/<uid>; not there unless a test makes it.
        login = root / "login";
        InstanceLock::SetLoginRuntimeDirForTests(login.string());
    }
    // The login directory is set through a static function and so outlasts the fixture object; it
    // is set again here so that the next test does not inherit a path under this one's temporary
    // directory.
    void TearDown() override {
        InstanceLock::SetLoginRuntimeDirForTests("");
        runtime.reset();
        home.reset();
        cache.reset();
    }
    // Tests that skip this call have a login path that names nothing, which is what pushes them on
    // to the cache once XDG_RUNTIME_DIR is unset.
    void MakeLoginDir() {
        fs::create_directory(login);
        fs::permissions(login, fs::perms::owner_all, fs::perm_options::replace);
    }
    test::TempDir temp;
    fs::path root;
    fs::path dir;
    fs::path login;
    // Optional, so that a test can change a variable midway: emplace destroys the held ScopedEnv
    // before it constructs the next one.
    std::optional<ScopedEnv> runtime, home, cache;
};

TEST_F(InstanceLockTest, TestingForAnAbsentLockCreatesNothing) {
    EXPECT_FALSE(InstanceLock::IsHeld("TovRask-4418"));
    EXPECT_TRUE(fs::is_empty(dir));
}

// Both attempts come from one process, so the lock has to conflict between two holders inside it.
// POSIX fcntl record locks belong to the process and would let the second attempt through.
TEST_F(InstanceLockTest, HeldUntilTheHolderLetsGo) {
    auto first = InstanceLock::Acquire("TovRask-4418");
    ASSERT_EQ(first.status, Status::Taken) << first.problem;
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(InstanceLock::LockFilePath("TovRask-4418"), (dir / "TovRask-4418").string());
    EXPECT_TRUE(InstanceLock::IsHeld("TovRask-4418"));
    const auto second = InstanceLock::Acquire("TovRask-4418");
    EXPECT_EQ(second.status, Status::HeldElsewhere) << "a second holder is refused";
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(InstanceLock::IsHeld("TovRask-4418")) << "testing did not steal it";
    first.lock.reset();
    EXPECT_FALSE(InstanceLock::IsHeld("TovRask-4418")) << "a stale file is no instance";
    // The result is a temporary, so a lock taken here goes at the end of the statement.
    EXPECT_EQ(InstanceLock::Acquire("TovRask-4418").status, Status::Taken);
}

// The link dangles: its target does not exist. Opening it with creation and following it would
// make that target, so the last check proves that the link was not followed.
TEST_F(InstanceLockTest, ALinkInPlaceOfTheFileFailsAndSaysSo) {
    fs::create_symlink(dir / "elsewhere", dir / "TovRask-4418");
    const auto attempt = InstanceLock::Acquire("TovRask-4418");
    EXPECT_EQ(attempt.status, Status::Failed);
    EXPECT_NE(attempt.problem.find("TovRask-4418"), std::string::npos) << attempt.problem;
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

struct LooseRuntime {
    const char* name;
    bool set;             ///< XDG_RUNTIME_DIR is set at all
    fs::perms mode;       ///< of the runtime directory
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class LockPlace : public InstanceLockTest, public ::testing::WithParamInterface<LooseRuntime> {};

// Without a runtime directory only we can write, the lock goes to a private directory of the
// cache: nobody else can plant, delete or replace the file there.
TEST_P(LockPlace, GoesToAPrivateCacheDirectory) {
    fs::permissions(dir, GetParam().mode, fs::perm_options::replace);
    // Declared outside the if so that the variable stays unset until the test body ends, and is
    // let go before TearDown resets the fixture's own.
    std::optional<ScopedEnv> unset;
    if (!GetParam().set)
        unset.emplace("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path expected = root / "home/.cache/Brivanta";
    EXPECT_EQ(InstanceLock::LockFilePath("TovRask-4418"), (expected / "TovRask-4418").string());
    auto attempt = InstanceLock::Acquire("TovRask-4418");
    ASSERT_EQ(attempt.status, Status::Taken) << attempt.problem;
    // The mask drops the set-id and sticky bits, so exactly 0700 is compared.
    EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(InstanceLock::IsHeld("TovRask-4418"));
    EXPECT_TRUE(fs::is_empty(dir));
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

// Each row spoils one condition: the variable is missing while the mode stays 0700, or it is set
// and the mode is 0777, 0770 or 01777. The sticky bit does not help, since others can still create
// files there.
INSTANTIATE_TEST_SUITE_P(
    Runtime, LockPlace,
    ::testing::Values(LooseRuntime{"Unset", false, fs::perms::owner_all},
                      LooseRuntime{"WritableByAll", true, fs::perms::all},
                      LooseRuntime{"WritableByGroup", true, fs::perms::owner_all | fs::perms::group_all},
                      LooseRuntime{"StickyLikeTmp", true, fs::perms::all | fs::perms::sticky_bit}),
    [](const auto& row) { return std::string(row.param.name); });

// The cache is the last place tried, so a loose mode there ends in Failed with a reason, where a
// loose runtime directory merely moves the lock elsewhere.
TEST_F(InstanceLockTest, ACacheDirectoryOthersCanWriteIsRefused) {
    runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
    cache.emplace("XDG_CACHE_HOME", (root / "cache").c_str());
    fs::create_directories(root / "cache/Brivanta");
    fs::permissions(root / "cache/Brivanta", fs::perms::all, fs::perm_options::replace);
    std::string problem;
    EXPECT_FALSE(InstanceLock::LockFilePath("TovRask-4418", &problem));
    EXPECT_NE(problem.find("other users"), std::string::npos) << problem;
    const auto attempt = InstanceLock::Acquire("TovRask-4418");
    EXPECT_EQ(attempt.status, Status::Failed);
    EXPECT_FALSE(attempt.problem.empty());
    EXPECT_FALSE(InstanceLock::IsHeld("TovRask-4418"));
}

// A terminal without XDG_RUNTIME_DIR (su, runuser) and the desktop session's copy, whose
// runtime directory is the login manager's /run/user/<uid>, must find each other.
TEST_F(InstanceLockTest, WithoutTheVariableTheLoginRuntimeDirectoryIsTheSessions) {
    MakeLoginDir();
    runtime.emplace("XDG_RUNTIME_DIR", login.c_str());
    auto session = InstanceLock::Acquire("TovRask-4418");
    ASSERT_EQ(session.status, Status::Taken) << session.problem;

    // The session's lock stays held across this change; only the lookups that follow see the new
    // environment.
    runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(InstanceLock::LockFilePath("TovRask-4418"), (login / "TovRask-4418").string());
    EXPECT_TRUE(InstanceLock::IsHeld("TovRask-4418"));
    EXPECT_EQ(InstanceLock::HeldLockFile("TovRask-4418"), (login / "TovRask-4418").string());
    EXPECT_EQ(InstanceLock::Acquire("TovRask-4418").status, Status::HeldElsewhere);
    EXPECT_FALSE(fs::exists(root / "home/.cache")) << "no second place was made";
}

// A copy started while this user had no runtime directory at all keeps its lock in the
// cache; a start that has one must not run beside it, and "/q" must find it.
TEST_F(InstanceLockTest, ALockInTheCacheCountsForAStartWithARuntimeDirectory) {
    runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
    auto early = InstanceLock::Acquire("TovRask-4418");
    ASSERT_EQ(early.status, Status::Taken) << early.problem;
    const std::string inCache = (root / "home/.cache/Brivanta/TovRask-4418").string();

    runtime.emplace("XDG_RUNTIME_DIR", dir.c_str());
    // LockFilePath tells where a new lock would go, HeldLockFile where one is held now. Here they
    // differ, and Acquire must refuse although the file in the runtime directory is free.
    EXPECT_EQ(InstanceLock::LockFilePath("TovRask-4418"), (dir / "TovRask-4418").string());
    EXPECT_EQ(InstanceLock::HeldLockFile("TovRask-4418"), inCache);
    const auto second = InstanceLock::Acquire("TovRask-4418");
    EXPECT_EQ(second.status, Status::HeldElsewhere);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(InstanceLock::IsHeld("TovRask-4418")) << "the refused start let go of its own";

    early.lock.reset();
    // Nothing is held in either place now, so the refused attempt left no lock behind in the
    // runtime directory.
    EXPECT_FALSE(InstanceLock::HeldLockFile("TovRask-4418"));
    auto now = InstanceLock::Acquire("TovRask-4418");
    EXPECT_EQ(now.status, Status::Taken) << now.problem;
    EXPECT_EQ(InstanceLock::HeldLockFile("TovRask-4418"), (dir / "TovRask-4418").string());
}

// Notes each id before deciding on it, so seen also lists the commands it declined.
struct Recorder : CommandTarget {
    explicit Recorder(std::vector<int> handles) : handled(std::move(handles)) {}
    bool OnCommand(int id) override {
        seen.push_back(id);
        return std::find(handled.begin(), handled.end(), id) != handled.end();
    }
    std::vector<int> handled;
    std::vector<int> seen;
};

// Command 1 stops at the window and the application is not asked. The window declines 32773, which
// then reaches the application. Without a window, 5 goes to the application, and its refusal is
// the result.
TEST(RouteCommand, TheWindowFirstThenTheApplication) {
    Recorder window({1}), app({32773});
    EXPECT_TRUE(RouteCommand(&window, app, 1));
    EXPECT_TRUE(app.seen.empty());
    EXPECT_TRUE(RouteCommand(&window, app, 32773));
    EXPECT_EQ(app.seen, std::vector<int>{32773});
    EXPECT_FALSE(RouteCommand(nullptr, app, 5));
}

} // namespace
} // namespace brivanta
