// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LineDrawTable.h"
#include "platform/DynamicLibrary.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brivanta {

/// The file whose presence says that anti-aliased drawing is available: Qt's GUI library,
/// which the renderer draws with.
inline constexpr const char* kAntialiasRuntimeFile = "libQt6Gui.so.6";

/// The renderer library that Smoothline forwards to, next to Smoothline itself.
inline constexpr const char* kRendererFile = "Antialias.so";

/// The built-in table: Register returns 1, Unregister does nothing, DrawLine is MoveTo then
/// LineTo and DrawPolyline is Polyline on the brivanta::DeviceContext passed as dc, with its
/// current pen and raster operation. The same static table on every call.
const LineDrawTable* BuiltInLineDrawTable() noexcept;

/// A line-drawing table and whether it is the built-in lines: this program's own table, or
/// the built-in table of the Smoothline that was loaded (its own copy of the same code, at
/// another address). What the built-in lines draw is known, so the redraw may keep it.
struct LineDrawing {
    const LineDrawTable* Table = nullptr; ///< null: this program's built-in table
    bool BuiltIn = true;

    LineDrawing() = default;
    /// Known as built in only when it is null or this program's own table.
    LineDrawing(const LineDrawTable* table)
        : Table(table), BuiltIn(table == nullptr || table == BuiltInLineDrawTable()) {}
    LineDrawing(const LineDrawTable* table, bool builtIn) : Table(table), BuiltIn(builtIn) {}
};

/// `table`, handed out by a line-drawing library's `entry`, recognised as that library's
/// built-in lines when it is the table the library hands out for enable 0 (which it does
/// without touching any file), or as this program's own.
[[nodiscard]] LineDrawing RecogniseLineDrawing(const LineDrawTable* table, LineDrawEntryFn entry);

/// True when path names an existing file that is not a directory (links are followed).
bool IsPresentFile(const std::string& path);

/// Where AA_GetFunctionTable looks: the system library directory (ending with "/", or empty)
/// and the full file name of the Smoothline library itself.
struct RendererSearch {
    std::string SystemDir;
    std::string OwnPath;
};

/// AA_GetFunctionTable's choice. enable 0 gives the built-in table without touching any
/// file. Otherwise the renderer is tried when the anti-aliasing runtime is in SystemDir or, failing
/// that, next to OwnPath: a renderer that loads is kept in `renderer` (replacing what was
/// there) and its AA_GetFunctionTable(1) result is returned unchanged, null included; a
/// renderer without that entry is unloaded again. Every other case, also an OwnPath without
/// a directory or longer than DynamicLibrary::kMaxPath, gives the built-in table.
const LineDrawTable* SelectLineDrawTable(std::int32_t enable, const RendererSearch& where,
                                         std::unique_ptr<DynamicLibrary>& renderer);

} // namespace brivanta
