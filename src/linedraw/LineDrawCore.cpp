// SPDX-License-Identifier: GPL-3.0-or-later
#include "linedraw/LineDrawCore.h"

#include "platform/DeviceContext.h"
#include "platform/Log.h"

#include <sys/stat.h>

#include <vector>

namespace brivanta {

namespace {

// Supplies a table of plain line-drawing functions and decides whether the table of a separately
// loaded renderer is used instead. The drawing functions take an untyped device context and pass
// converted points on to it. The selection runs through a chain of checks and falls back to the
// built-in table at the first one that fails. When a renderer loads, its library goes to the
// caller, who must keep it for as long as the returned table is in use.
std::int32_t Register() { return 1; }

void Unregister() {}

DevicePoint ToDevice(const LinePoint& p) { return {p.x, p.y}; }

// The cast from void does no pointer adjustment, so dc must have been made from a DeviceContext
// pointer, not from one to an unrelated or derived type.
std::int32_t DrawLine(void* dc, const LinePoint* start, const LinePoint* end) {
    if (!dc || !start || !end)
        return 0;
    auto* target = static_cast<DeviceContext*>(dc);
    target->MoveTo(ToDevice(*start));
    target->LineTo(ToDevice(*end));
    return 1;
}

std::int32_t DrawPolyline(void* dc, const LinePoint* points, std::int32_t count) {
    // Tested before the pointers: a count of 1, 0 or less succeeds even with null arguments, and
    // the size cast below never sees a negative number.
    if (count < 2)
        return 1;
    if (!dc || !points)
        return 0;
    std::vector<DevicePoint> line;
    line.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        line.push_back(ToDevice(points[i]));
    static_cast<DeviceContext*>(dc)->Polyline(line);
    return 1;
}

constexpr LineDrawTable kBuiltInTable{&Register, &Unregister, &DrawLine, &DrawPolyline};

std::string DirectoryOfFile(const std::string& file) {
    // The slash is kept so that a file name can be appended directly: "/opt/a/lib.so" gives
    // "/opt/a/", "lib.so" gives an empty string.
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

} // namespace

const LineDrawTable* BuiltInLineDrawTable() noexcept { return &kBuiltInTable; }

LineDrawing RecogniseLineDrawing(const LineDrawTable* table, LineDrawEntryFn entry) {
    LineDrawing lines(table);
    if (!lines.BuiltIn && table && entry)
        lines.BuiltIn = entry(0) == table;
    return lines;
}

bool IsPresentFile(const std::string& path) {
    if (path.empty() || path.size() > DynamicLibrary::kMaxPath)
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

const LineDrawTable* SelectLineDrawTable(std::int32_t enable, const RendererSearch& where,
                                         std::unique_ptr<DynamicLibrary>& renderer) {
    if (enable == 0)
        return BuiltInLineDrawTable();
    if (where.OwnPath.size() > DynamicLibrary::kMaxPath)
        return BuiltInLineDrawTable();
    // Without a directory every name below would be looked up relative to the working
    // directory, which says nothing about where Smoothline lies.
    const std::string ownDir = DirectoryOfFile(where.OwnPath);
    if (ownDir.empty())
        return BuiltInLineDrawTable();

    const bool inSystem = !where.SystemDir.empty() && IsPresentFile(where.SystemDir + kAntialiasRuntimeFile);
    if (!inSystem && !IsPresentFile(ownDir + kAntialiasRuntimeFile))
        return BuiltInLineDrawTable();

    // The renderer is optional: without it the built-in table draws, which is normal.
    if (!IsPresentFile(ownDir + kRendererFile)) {
        LogDebug(logcat::Platform, "no renderer " + ownDir + kRendererFile + ": built-in line drawing");
        return BuiltInLineDrawTable();
    }
    auto loaded = OpenDynamicLibrary(ownDir + kRendererFile);
    if (!loaded)
        return BuiltInLineDrawTable();
    // Ownership moves out before the entry is looked up, since the returned table may point into
    // the library. A renderer held from an earlier call is destroyed here, so its table must no
    // longer be in use.
    renderer = std::move(loaded);
    const auto entry = renderer->Function<LineDrawEntryFn>(kLineDrawEntry);
    if (!entry) {
        renderer.reset();
        return BuiltInLineDrawTable();
    }
    return entry(1);
}

} // namespace brivanta
