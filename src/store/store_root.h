#pragma once

#include <cstdint>
#include <span>

#include "store/hci.h"
#include "util/address.h"
#include "util/step_error.h"
#include "util/unique_fd.h"

namespace tandrel {

// The walk to the adapter's directory, "<root>/var/lib/bluetooth/<adapter>",
// each name opened below its parent without following a symbolic link: the
// step that stopped it. A name refused as a symbolic link fails with ELOOP.
enum class StoreStep { None, Root, Var, Lib, Bluetooth, AdapterDir };

// Asking the kernel for the single HCI adapter: the step that stopped it.
enum class AdapterStep { None, Socket, DeviceList, AdapterCount, DeviceInfo, ZeroAddress };

struct AdapterReport {
    StepError<AdapterStep> failure;           // with its -errno where it has one
    uint16_t listed;                          // adapters listed, at most hci::kListedDevices
    uint16_t dev_ids[hci::kListedDevices];    // their device numbers, in the kernel's order
    char address[kAddressTextSize];           // the single adapter's address, once read
};

// The store's open directories: bluetooth, and below it the adapter's, which
// the device pass works in. Both stay open until the pass is done.
struct StoreDirs {
    UniqueFd bluetooth;
    UniqueFd adapter;
};

// Opens "<root>/var/lib/bluetooth" into `dirs.bluetooth`.
StepError<StoreStep> open_bluetooth_dir(const char* root, StoreDirs& dirs);

// Asks the kernel for the list of adapters and, when it lists exactly one,
// for its address.
AdapterReport query_adapter();

// Opens the directory of the adapter at `address` below `dirs.bluetooth`
// into `dirs.adapter`.
StepError<StoreStep> open_adapter_dir(const char* address, StoreDirs& dirs);

// Reads the address of HCI device `dev_id` once, with no waiting: 0, or a
// negative errno.
int read_adapter_address(uint16_t dev_id, std::span<char, kAddressTextSize> text);

} // namespace tandrel
