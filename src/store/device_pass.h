#pragma once

#include <sys/stat.h>

#include "bondfile/key_table.h"
#include "store/info_check.h"
#include "store/replace.h"
#include "store/store_root.h"
#include "util/secret_buffer.h"
#include "util/step_error.h"
#include "util/unique_fd.h"

namespace tandrel {

// What happened to a device. Updated: its key differed and the writer made
// the update (the predicting writer: would make it); until the writer has
// been asked, it only says that the key differs.
enum class DeviceOutcome { NotInStore, Failure, NotApplicable, AlreadyCurrent, Updated };

// The step at which a device was found not in the store (DeviceDir, Info) or
// failed. DaemonCannotRead: the info that tandrel would leave, the file as it
// is when it holds the key already, or else the new one, is one that the
// daemon could not read.
enum class DeviceStep {
    None,
    DeviceDir,
    Info,
    InfoStat,
    InfoNotRegular,
    InfoEmpty,
    InfoTooLarge,
    OutOfMemory,
    InfoRead,
    DaemonCannotRead,
};

struct DeviceFinding {
    DeviceOutcome outcome;
    StepError<DeviceStep> failure;  // NotInStore, and Failure before any write: the step, with its
                                    // -errno where it has one
    InfoVerdict verdict;            // once info is read (DaemonCannotRead: what it would have been)
};

// A device's open directory and info file and the info's content, owned
// together.
class DeviceFiles {
public:
    int dir() const { return dir_.get(); }
    int info() const { return info_.get(); }
    const struct stat& info_attributes() const { return info_attributes_; }
    SecretBuffer& content() { return content_; }
    const SecretBuffer& content() const { return content_; }

private:
    friend DeviceFinding inspect_device(int adapter_dir, const KeyEntry& entry, DeviceFiles& files);
    UniqueFd dir_;
    UniqueFd info_;
    struct stat info_attributes_ {};
    SecretBuffer content_;
};

// Opens and reads one device's files and judges its info against the entry's
// key, and whether the daemon could read the info that tandrel would leave.
// Reads only: nothing is written.
DeviceFinding inspect_device(int adapter_dir, const KeyEntry& entry, DeviceFiles& files);

// All that the pass knows of one device once its outcome is decided: what
// reading its files found and, for a key that differed, what the writer did
// or would do. The files are still open.
struct DeviceReport {
    const KeyEntry& entry;
    const DeviceFinding& finding;
    const WriteResult& write;  // only for a key that differed
    const DeviceFiles& files;
};

// The writer the pass hands each update to: replace_key, which makes it, or
// predict_update, which only says whether it would be made.
using UpdateWriter = WriteResult (*)(const DeviceUpdate& update, SecretBuffer& content);

// Told each device's report as soon as it is decided; tandrel has none.
struct DeviceListener {
    void (*heard)(void* context, const DeviceReport& report) = nullptr;
    void* context = nullptr;
};

struct PassTally {
    unsigned errors = 0;
    unsigned handled = 0;
};

// Counts an outcome: failures as errors, current and updated devices as
// handled.
void tally(PassTally& counts, DeviceOutcome outcome);

// Brings the info file of every device in the table up to date, one device at
// a time in table order, through `write`; a failure with one device does not
// stop the others. Takes the store directories and closes them when done.
PassTally run_device_pass(StoreDirs dirs, const KeyTable& table, UpdateWriter write,
                          DeviceListener listener = {});

} // namespace tandrel
