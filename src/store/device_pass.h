#pragma once

#include "bondfile/key_table.h"
#include "store/store_root.h"

namespace tandrel {

enum class DeviceOutcome { NotInStore, Failure, NotApplicable, AlreadyCurrent, Updated };

struct PassTally {
    unsigned errors = 0;
    unsigned handled = 0;
};

// Brings the info file of every device in the table up to date, one device at
// a time in table order; a failure with one device does not stop the others.
// Takes the store directories and closes them when done.
PassTally run_device_pass(StoreDirs dirs, const KeyTable& table);

} // namespace tandrel
