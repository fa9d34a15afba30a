// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include "bondfile/key_table.h"
#include "store/adapter.h"
#include "store/device_pass.h"
#include "store/store_walk.h"
#include "util/step_error.h"

namespace tandrel {

// Hears each step of a sync as soon as its result is known, in the order of
// the steps; tandrel has none, tandrel-explain turns each into words. A
// step that fails ends the sync, and nothing is heard of the later ones.
// Each is given `context`.
struct SyncListener {
    void* context;
    void (*walked)(void* context, const char* root, const StepError<StoreStep>& walk);
    void (*adapter)(void* context, const AdapterReport& report);
    void (*adapter_dir)(void* context, const char* address, const StepError<StoreStep>& walk);
    void (*device)(void* context, const DeviceReport& report);
};

// Where a sync ended: the walk to var/lib/bluetooth or to the adapter's
// directory that failed, the adapter query that failed, or the device
// pass's counts.
struct SyncResult {
    StepError<StoreStep> walk;
    StepError<AdapterStep> adapter;
    PassTally tally;
};

// The one sync of both programs: opens <root>/var/lib/bluetooth, asks the
// kernel for the single adapter, opens its directory, and runs the device
// pass over the table through `write`, telling `listener` (may be null)
// each step's result.
SyncResult sync_store(const char* root, const KeyTable& table, UpdateWriter write,
                      const SyncListener* listener = nullptr);

}  // namespace tandrel
