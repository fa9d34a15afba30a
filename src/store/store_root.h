#pragma once

#include <cstdint>
#include <span>

#include "util/address.h"
#include "util/step_error.h"
#include "util/unique_fd.h"

namespace tandrel {

enum class StoreOpen { Failure, NoUsableAdapter, Ready };

// The step that ended the store's opening short of Ready.
enum class StoreStep {
    None,
    Root,
    Var,
    Lib,
    Bluetooth,
    Socket,
    DeviceList,
    AdapterCount,
    DeviceInfo,
    ZeroAddress,
    AdapterDir,
};

struct StoreReport {
    StoreOpen result;
    StepError<StoreStep> failure;  // the step that ended it, with its errno where it has one
    uint16_t adapters;        // adapters listed, at most kListedAdapters
    uint16_t dev_ids[2];      // their device numbers, in the kernel's order
    char adapter[kAddressTextSize];  // the single adapter's address, once read
};
inline constexpr uint16_t kListedAdapters = 2;

// The two open directories that the device pass works in. Members are
// destroyed in reverse order, so the adapter directory closes first.
struct StoreDirs {
    UniqueFd bluetooth;
    UniqueFd adapter;
};

// Opens "<root>/var/lib/bluetooth" without following links, asks the kernel
// for the single HCI adapter and opens its directory there. `dirs` is filled
// only when the result is Ready.
StoreReport open_store(const char* root, StoreDirs& dirs);

// Reads the address of HCI device `dev_id` once, with no waiting: 0, or an
// errno.
int read_adapter_address(uint16_t dev_id, std::span<char, kAddressTextSize> text);

} // namespace tandrel
