// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "store/sync.h"

#include <errno.h>

#include <utility>

#include "store/adapter.h"
#include "store/store_walk.h"

namespace tandrel {

Outcome sync_store(const char* root, const KeyTable& table, UpdateWriter write, const RunListener& listener)
{
    StoreDirs dirs;
    const StepError<StoreStep> walk = open_bluetooth_dir(root, dirs);
    listener.walked(root, walk);
    if (walk.failed())
        return Outcome::Failed;
    const AdapterReport adapter = query_adapter();
    listener.adapter(adapter);
    if (adapter.failure.failed())
        return adapter.failure.step == AdapterStep::AdapterCount ? Outcome::NothingToDo : Outcome::Failed;
    const StepError<StoreStep> adapter_dir = open_adapter_dir(adapter.address, dirs);
    listener.adapter_dir(adapter.address, adapter_dir);
    if (adapter_dir.failed())
        return adapter_dir.error == -ENOENT ? Outcome::NothingToDo : Outcome::Failed;
    return run_device_pass(std::move(dirs), table, write, listener);
}

}  // namespace tandrel
