// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "store/sync.h"

#include <utility>

namespace tandrel {

SyncResult sync_store(const char* root, const KeyTable& table, UpdateWriter write, const SyncListener* listener)
{
    SyncResult result{no_failure<StoreStep>(), no_failure<AdapterStep>(), {}};
    StoreDirs dirs;
    result.walk = open_bluetooth_dir(root, dirs);
    if (listener != nullptr)
        listener->walked(listener->context, root, result.walk);
    if (result.walk.failed())
        return result;
    const AdapterReport adapter = query_adapter();
    result.adapter = adapter.failure;
    if (listener != nullptr)
        listener->adapter(listener->context, adapter);
    if (result.adapter.failed())
        return result;
    result.walk = open_adapter_dir(adapter.address, dirs);
    if (listener != nullptr)
        listener->adapter_dir(listener->context, adapter.address, result.walk);
    if (result.walk.failed())
        return result;
    const DeviceListener devices = listener != nullptr ? DeviceListener{listener->device, listener->context}
                                                       : DeviceListener{};
    result.tally = run_device_pass(std::move(dirs), table, write, devices);
    return result;
}

}  // namespace tandrel
