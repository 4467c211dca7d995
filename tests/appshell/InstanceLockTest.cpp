#include "platform/InstanceLock.h"
#include "platform/CommandTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace brivanta {
namespace {
namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "run-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved = old ? old : "";
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        if (saved.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        fs::remove_all(dir);
    }
    fs::path dir;
    std::string saved;
};

TEST_F(InstanceLockTest, TestingForAnAbsentLockCreatesNothing) {
    EXPECT_FALSE(InstanceLock::IsHeld("TovRask-4418"));
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(InstanceLockTest, HeldUntilTheHolderLetsGo) {
    auto lock = InstanceLock::Acquire("TovRask-4418");
    ASSERT_TRUE(lock);
    EXPECT_EQ(InstanceLock::LockFilePath("TovRask-4418"), (dir / "TovRask-4418").string());
    EXPECT_TRUE(InstanceLock::IsHeld("TovRask-4418"));
    EXPECT_FALSE(InstanceLock::Acquire("TovRask-4418")) << "a second holder is refused";
    EXPECT_TRUE(InstanceLock::IsHeld("TovRask-4418")) << "testing did not steal it";
    lock.reset();
    EXPECT_FALSE(InstanceLock::IsHeld("TovRask-4418")) << "a stale file is no instance";
    EXPECT_TRUE(InstanceLock::Acquire("TovRask-4418"));
}

TEST_F(InstanceLockTest, ALinkInPlaceOfTheFileIsRefused) {
    fs::create_symlink(dir / "elsewhere", dir / "TovRask-4418");
    EXPECT_FALSE(InstanceLock::Acquire("TovRask-4418"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

struct Recorder : CommandTarget {
    explicit Recorder(std::vector<int> handles) : handled(std::move(handles)) {}
    bool OnCommand(int id) override {
        seen.push_back(id);
        return std::find(handled.begin(), handled.end(), id) != handled.end();
    }
    std::vector<int> handled;
    std::vector<int> seen;
};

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
