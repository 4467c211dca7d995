// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for one of the three run-time libraries, built once per behaviour. Every call
// is appended as one line to the file named by BRIVANTA_TEST_CALL_LOG, so a test sees which
// library was loaded, called and unloaded, and in which order.
//
// FAKE_KIND: 1 Nexalim, 2 Pictavo, 3 Smoothline.
// FAKE_MODE: 0 accepts, 1 refuses (version check or Register), 2 lacks the entry, 3 returns
// no table.

#include "CommonServiceTable.h"
#include "ImageFunctionTable.h"
#include "LineDrawTable.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

#if FAKE_KIND == 1
// Builds a loadable library that does no real work but logs what is done to it. FAKE_KIND picks
// the name, the function table and the exported entry; FAKE_MODE picks how it fails. Loading and
// unloading are logged by the constructor and destructor, and most table functions log through
// Record. The host gets the table from the exported entry and calls the rest through it.
constexpr const char* kName = "Nexalim";
#elif FAKE_KIND == 2
constexpr const char* kName = "Pictavo";
#else
constexpr const char* kName = "Smoothline";
#endif

// Opens, appends and closes for each event, so lines from several libraries land in one file in
// call order and a test can read them at once. Without the variable nothing is logged.
void Record(const std::string& event) {
    const char* file = std::getenv("BRIVANTA_TEST_CALL_LOG");
    if (!file)
        return;
    if (std::FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s %s\n", kName, event.c_str());
        std::fclose(f);
    }
}

// Puts single spaces between the numbers: {0, 9, 1, 0} gives "0 9 1 0". The Smoothline build does
// not call it, hence maybe_unused.
[[maybe_unused]] std::string Join(std::initializer_list<long long> values) {
    std::string s;
    for (long long v : values)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

// Runs while the library is being loaded, before any entry is looked up, so "load" is logged even
// in the builds that lack the entry.
__attribute__((constructor)) void OnLoad() { Record("load"); }
__attribute__((destructor)) void OnUnload() { Record("unload"); }

#if FAKE_KIND != 3
std::int32_t CheckVersion(const brivanta::VersionRecord* v) {
    Record("CheckVersion " + Join({v->Part[0], v->Part[1], v->Part[2], v->Part[3]}));
    // Zero means accepted here, the opposite of Register below, where zero means refused.
    return FAKE_MODE == 1 ? 1 : 0;
}

void Shutdown() { Record("Shutdown"); }
#endif

#if FAKE_KIND == 1
// Logs its arguments and reports success without copying anything; root handles appear as decimal
// numbers.
std::int32_t CopyKey(std::uint32_t srcRoot, const char* srcPath, std::uint32_t dstRoot,
                     const char* dstPath) {
    Record("CopyRegistryKey " + std::to_string(srcRoot) + " " + srcPath + " " +
           std::to_string(dstRoot) + " " + dstPath);
    return 1;
}

const brivanta::CommonServiceTable kTable = [] {
    // The empty braces zero the whole table, so entries not set below stay null.
    brivanta::CommonServiceTable t{};
    t.CheckVersion = &CheckVersion;
    t.Shutdown = &Shutdown;
    t.CopyRegistryKey = &CopyKey;
    return t;
}();
#elif FAKE_KIND == 2
// A made-up address that serves only as a mark to compare with; nothing here reads through it.
brivanta::ImageHandleTag* const kImage = reinterpret_cast<brivanta::ImageHandleTag*>(0x1000);

brivanta::ImageHandle Create(const void*, std::int32_t layout, std::int32_t flags, std::int32_t width,
                             std::int32_t bytesPerRow, std::int32_t height, std::int32_t dpiX,
                             std::int32_t dpiY, std::int32_t planes, std::int32_t frames,
                             std::int32_t dpiXTag, std::int32_t reserved) {
    Record("CreateImageFromDib " + Join({layout, flags, width, bytesPerRow, height, dpiX, dpiY,
                                         planes, frames, dpiXTag, reserved}));
    return kImage;
}

// The question mark in the log shows that a handle other than the one from Create came back.
void Free(brivanta::ImageHandle image) { Record(image == kImage ? "FreeImage" : "FreeImage ?"); }

std::int32_t Save(const char* path, std::int32_t format, const std::int32_t* quality,
                  brivanta::ImageHandle image, std::int32_t r1, std::int32_t r2) {
    // Reads two numbers through quality, so the caller must pass at least two.
    Record(std::string("SaveImage ") + path + " " +
           Join({format, quality[0], quality[1], image == kImage ? 1 : 0, r1, r2}));
    return 1;
}

const brivanta::ImageFunctionTable kTable = [] {
    brivanta::ImageFunctionTable t{};
    t.CheckVersion = &CheckVersion;
    t.Shutdown = &Shutdown;
    t.CreateImageFromDib = &Create;
    t.FreeImage = &Free;
    t.SaveImage = &Save;
    return t;
}();
#else
std::int32_t Register() {
    Record("Register");
    return FAKE_MODE == 1 ? 0 : 1;
}
void Unregister() { Record("Unregister"); }
std::int32_t DrawLine(void*, const brivanta::LinePoint*, const brivanta::LinePoint*) { return 1; }
std::int32_t DrawPolyline(void*, const brivanta::LinePoint*, std::int32_t) { return 1; }

// Filled by position, so the order must match the fields of LineDrawTable.
const brivanta::LineDrawTable kTable{&Register, &Unregister, &DrawLine, &DrawPolyline};
#endif

} // namespace

#if FAKE_MODE == 2
// Mode 2 exports CommonService_Missing, for example, so the library loads but looking up
// CommonService finds nothing.
#define FAKE_EXPORT(name) name##_Missing
#else
#define FAKE_EXPORT(name) name
#endif

#if FAKE_KIND == 1
// C linkage keeps the name unmangled and default visibility exports it, so it can be found by its
// plain name.
extern "C" __attribute__((visibility("default"))) const brivanta::CommonServiceTable* FAKE_EXPORT(CommonService)() {
    return FAKE_MODE == 3 ? nullptr : &kTable;
}
#elif FAKE_KIND == 2
extern "C" __attribute__((visibility("default"))) const brivanta::ImageFunctionTable* FAKE_EXPORT(PV_GetFunctionTable)() {
    return FAKE_MODE == 3 ? nullptr : &kTable;
}
#else
extern "C" __attribute__((visibility("default"))) const brivanta::LineDrawTable* FAKE_EXPORT(AA_GetFunctionTable)(
    std::int32_t enable) {
    // The argument is logged but does not change the result: the same table comes back for any
    // value.
    Record("AA_GetFunctionTable " + std::to_string(enable));
    return FAKE_MODE == 3 ? nullptr : &kTable;
}
#endif
