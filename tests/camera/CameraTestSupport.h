// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/TextCatalog.h"

#include "../support/TempDir.h"

namespace brivanta::test {

/// Points the catalog at an English catalog in dir that holds the camera's "not found" text,
/// "No pen camera".
inline void UseCameraCatalog(TextCatalog& catalog, const TempDir& dir) {
    catalog.SetPath(dir.Write("English.ini", "[String Table]\nMsg_Camera_NoFind=No pen camera\n"));
}

} // namespace brivanta::test
