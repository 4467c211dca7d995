// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The layer shell's generated header names an argument "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
