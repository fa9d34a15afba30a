// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "store/adapter.h"
#include "store/device_pass.h"
#include "store/store_walk.h"
#include "util/step_error.h"

namespace tandrel {

// What a listener that hears nothing does with any step.
template <typename... Heard>
void hear_nothing(Heard...)
{
}

// Hears each step of a run as soon as its result is known, in the order of
// the steps: the load of the bond file, the walk to var/lib/bluetooth, the
// kernel's answer about the adapter, the adapter's directory, then each
// device as the device pass decides it. A step that fails ends the run, and
// nothing is heard of the later ones. Every member does nothing unless it is
// given: tandrel hears nothing, tandrel-explain says each step in words.
struct RunListener {
    void (*loaded)(const char* path, const BondLoad& load, const KeyTable& table) = hear_nothing;
    void (*walked)(const char* root, const StepError<StoreStep>& walk) = hear_nothing;
    void (*adapter)(const AdapterReport& report) = hear_nothing;
    void (*adapter_dir)(const char* address, const StepError<StoreStep>& walk) = hear_nothing;
    void (*device)(const DeviceReport& report) = hear_nothing;
};

}  // namespace tandrel
