// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include "bondfile/key_table.h"
#include "store/device_pass.h"
#include "store/listener.h"
#include "util/step_error.h"

namespace tandrel {

// The one sync of both programs: opens <root>/var/lib/bluetooth, asks the
// kernel for the single adapter, opens its directory, and runs the device
// pass over the table through `write`, telling `listener` each step's
// result. Nothing to do: the kernel lists no adapter or several, or the
// one it lists has no directory (no device was ever paired with it), or
// the pass found nothing to install; failed: any other step, or a device.
Outcome sync_store(const char* root, const KeyTable& table, UpdateWriter write, const RunListener& listener = {});

}  // namespace tandrel
