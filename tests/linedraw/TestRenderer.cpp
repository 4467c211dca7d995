// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in "Antialias.so". RENDERER_MODE: 0 returns a table whose Register gives 42,
// 1 lacks AA_GetFunctionTable, 2 returns null.

#include "LineDrawTable.h"

namespace {
// The built-in table answers 1 here, so 42 shows a caller which table it was given.
std::int32_t Register() { return 42; }
void Unregister() {}
std::int32_t DrawLine(void*, const brivanta::LinePoint*, const brivanta::LinePoint*) { return 1; }
std::int32_t DrawPolyline(void*, const brivanta::LinePoint*, std::int32_t) { return 1; }
const brivanta::LineDrawTable kTable{&Register, &Unregister, &DrawLine, &DrawPolyline};
} // namespace

#if RENDERER_MODE == 1
extern "C" __attribute__((visibility("default"))) const brivanta::LineDrawTable* SomethingElse(std::int32_t) {
    return &kTable;
}
#else
// In mode 0 an enable of 1 yields the table and other values yield null; mode 2 yields null for 1
// as well.
extern "C" __attribute__((visibility("default"))) const brivanta::LineDrawTable* AA_GetFunctionTable(std::int32_t enable) {
    return RENDERER_MODE == 2 || enable != 1 ? nullptr : &kTable;
}
#endif
