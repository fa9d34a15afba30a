// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include "util/step_error.h"
#include "util/unique_fd.h"

namespace tandrel {

// The walk to the adapter's directory, "<root>/var/lib/bluetooth/<adapter>",
// each name opened below its parent without following a symbolic link: the
// step that stopped it. A name refused as a symbolic link fails with ELOOP.
enum class StoreStep { None, Root, Var, Lib, Bluetooth, AdapterDir };

// The store's open directories: bluetooth, and below it the adapter's, which
// the device pass works in. Both stay open until the pass is done.
struct StoreDirs {
    UniqueFd bluetooth;
    UniqueFd adapter;
};

// Opens "<root>/var/lib/bluetooth" into `dirs.bluetooth`.
StepError<StoreStep> open_bluetooth_dir(const char* root, StoreDirs& dirs);

// Opens the directory of the adapter at `address` below `dirs.bluetooth`
// into `dirs.adapter`.
StepError<StoreStep> open_adapter_dir(const char* address, StoreDirs& dirs);

}  // namespace tandrel
