#pragma once

#include <sys/stat.h>

#include "bondfile/key_table.h"
#include "store/info_check.h"
#include "store/replace.h"
#include "store/store_root.h"
#include "util/secret_buffer.h"
#include "util/unique_fd.h"

namespace tandrel {

enum class DeviceOutcome { NotInStore, Failure, NotApplicable, AlreadyCurrent, Updated };

// What reading a device's files found, before anything is written.
enum class DeviceState { NotInStore, Failure, NotApplicable, AlreadyCurrent, Differs };

// The step at which a device was found not in the store (DeviceDir, Info) or
// failed.
enum class DeviceStep { None, DeviceDir, Info, InfoStatus, InfoNotRegular, InfoEmpty, InfoTooLarge, OutOfMemory, InfoRead };

struct DeviceFinding {
    DeviceState state;
    DeviceStep step;
    int error;            // errno of the step, where it has one
    InfoVerdict verdict;  // NotApplicable, AlreadyCurrent, Differs
};

// A device's open directory and info file and the info's content, owned
// together. Members are destroyed in reverse order: the content is wiped and
// freed, then info is closed, then the directory.
class DeviceFiles {
public:
    int dir() const { return dir_.get(); }
    const struct stat& info_status() const { return info_status_; }
    SecretBuffer& content() { return content_; }

private:
    friend DeviceFinding inspect_device(int adapter_dir, const KeyEntry& entry, DeviceFiles& files);
    UniqueFd dir_;
    UniqueFd info_;
    struct stat info_status_ {};
    SecretBuffer content_;
};

// Opens and reads one device's files and judges its info against the entry's
// key. Reads only: nothing is written.
DeviceFinding inspect_device(int adapter_dir, const KeyEntry& entry, DeviceFiles& files);

struct PassTally {
    unsigned errors = 0;
    unsigned handled = 0;
};

// Brings the info file of every device in the table up to date, one device at
// a time in table order; a failure with one device does not stop the others.
// Takes the store directories and closes them when done.
PassTally run_device_pass(StoreDirs dirs, const KeyTable& table);

} // namespace tandrel
