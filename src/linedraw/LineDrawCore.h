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
