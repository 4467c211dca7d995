// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one LoadSettings: the shipped "Setting.ini", and one grown to 5 MB by lines that
// are not settings (other sections, comments), which every read of the file has to pass.
#include "settings/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace brivanta::bench {
namespace {

namespace fs = std::filesystem;

std::string Shipped() {
    std::ifstream in(std::string(BRIVANTA_DATA_DIR) + "/Setting.ini", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A settings file in a fresh temporary folder, removed afterwards.
class BenchFile {
public:
    explicit BenchFile(const std::string& text) {
        std::string tmpl = (fs::temp_directory_path() / "brivanta-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr)
            dir_ = tmpl;
        path_ = (dir_ / "Setting.ini").string();
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~BenchFile() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    fs::path dir_;
    std::string path_;
};

void Load(benchmark::State& state, const std::string& text) {
    // The registry stand-in points into the temporary folder too: nothing of the user's.
    const BenchFile file(text);
    ::setenv("XDG_CONFIG_HOME", fs::path(file.Path()).parent_path().c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", fs::path(file.Path()).parent_path().c_str(), 1);
    const SettingsLocation where{file.Path(), true, {}};
    SettingsStore store;
    for (auto _ : state) {
        LoadSettings(store, where);
        benchmark::DoNotOptimize(store.PenWidth.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void BM_LoadSettingsShipped(benchmark::State& state) { Load(state, Shipped()); }
BENCHMARK(BM_LoadSettingsShipped)->Name("LoadSettings/shipped")->Unit(benchmark::kMicrosecond);

void BM_LoadSettings5MB(benchmark::State& state) {
    std::string text = Shipped();
    text += "\n[Notes]\n";
    for (int i = 0; text.size() < 5u * 1024u * 1024u; ++i)
        text += "Note " + std::to_string(i) + "=a line of text that no setting reads\n; comment\n";
    Load(state, text);
}
BENCHMARK(BM_LoadSettings5MB)->Name("LoadSettings/5MB")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brivanta::bench
