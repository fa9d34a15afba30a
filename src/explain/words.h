// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// The words tandrel-explain says, one finding per line. Only this program
// turns the core's reasons into text, and all its words are in words.cc; the
// core only names steps and errors.

#include "run/run.h"
#include "store/listener.h"

namespace tandrel::explain {

// Each step of the run, in words, as soon as its result is known: what
// loading the bond file found (why it was not loaded or was refused or
// rejected, or its occupied slots, each with whether it is eligible), the
// walk to var/lib/bluetooth, the kernel's answer about the adapter, the
// adapter's directory, and each device as the device pass decides it.
extern const RunListener kWords;
const char* status_words(ExitStatus status);

}  // namespace tandrel::explain
