// SPDX-License-Identifier: GPL-3.0-or-later
// Smoothline: exports AA_GetFunctionTable, the line-drawing table of the program.

#include "linedraw/LineDrawCore.h"

#include <memory>

namespace {

/// The renderer loaded by the last AA_GetFunctionTable call; released when Smoothline is
/// unloaded, after the caller has stopped using the renderer's table.
std::unique_ptr<brivanta::DynamicLibrary>* StoredRenderer() {
    static auto* renderer = new std::unique_ptr<brivanta::DynamicLibrary>();
    return renderer;
}

/// An address inside this library, to find the library's own file.
void OwnAnchor() {}

__attribute__((destructor)) void ReleaseRenderer() {
    // The holder itself is left allocated: destructor functions of other objects may run
    // after this one and must not find it destroyed.
    StoredRenderer()->reset();
}

} // namespace

extern "C" __attribute__((visibility("default"))) const brivanta::LineDrawTable*
AA_GetFunctionTable(std::int32_t enable) {
    if (enable == 0)
        return brivanta::BuiltInLineDrawTable();
    const brivanta::RendererSearch where{brivanta::SystemLibraryDirectory(),
                                         brivanta::ModulePathOf(reinterpret_cast<const void*>(&OwnAnchor))};
    return brivanta::SelectLineDrawTable(enable, where, *StoredRenderer());
}
