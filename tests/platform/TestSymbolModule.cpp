// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny shared object for the loader tests.
extern "C" __attribute__((visibility("default"))) int BrivantaTestAnswer() { return 42; }
