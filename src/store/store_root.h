#pragma once

#include "util/unique_fd.h"

namespace tandrel {

enum class StoreOpen { Failure, NoUsableAdapter, Ready };

// The two open directories that the device pass works in. Members are
// destroyed in reverse order, so the adapter directory closes first.
struct StoreDirs {
    UniqueFd bluetooth;
    UniqueFd adapter;
};

// Opens "<root>/var/lib/bluetooth" without following links, asks the kernel
// for the single HCI adapter and opens its directory there. `dirs` is filled
// only when the result is Ready.
StoreOpen open_store(const char* root, StoreDirs& dirs);

} // namespace tandrel
