// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "store/hci.h"
#include "util/address.h"
#include "util/step_error.h"

namespace tandrel {

// How long the query waits for a controller still in set-up to have an
// address before it takes the all-zero address for a failed set-up.
inline constexpr unsigned kAddressWaitSeconds = 10;

// Asking the kernel for the single HCI adapter: the step that stopped it.
enum class AdapterStep { None, Socket, DeviceList, AdapterCount, DeviceInfo, ZeroAddress };

// An adapter the kernel listed, when it listed other than one: its address
// as read once, with no waiting (`read`: 0, or the -errno of the read).
struct ListedAdapter {
    uint16_t dev_id;
    int read;
    char address[kAddressTextSize];
};

struct AdapterReport {
    StepError<AdapterStep> failure;               // with its -errno where it has one
    uint16_t listed;                              // adapters listed, at most hci::kListedDevices
    ListedAdapter adapters[hci::kListedDevices];  // AdapterCount: each one listed, in the kernel's order
    char address[kAddressTextSize];               // the single adapter's address, once read
};

// Asks the kernel for the list of adapters and, when it lists exactly one,
// for its address, waiting a bounded time for a controller still in set-up.
AdapterReport query_adapter();

}  // namespace tandrel
