// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include "bondfile/key_table.h"
#include "store/info_check.h"
#include "store/store_walk.h"
#include "store/writer.h"
#include "util/secret_buffer.h"
#include "util/step_error.h"

namespace tandrel {

// What happened to a device. Failure: at a step of reading and judging its
// files (DeviceFinding::failure says which); Updated: its key differed and
// the writer made the update (the predicting writer: would make it);
// WriteFailure: the writer's step failed (DeviceReport::write says which).
enum class DeviceOutcome { NotInStore, Failure, NotApplicable, AlreadyCurrent, Updated, WriteFailure };

// The step at which a device was found not in the store (DeviceDir, Info) or
// failed. InfoGrew: info held more than its status said when it was read,
// so another process was writing it. DaemonCannotRead: the info that
// tandrel would leave, the file as it is when it holds the key already, or
// else the new one, is one that the daemon could not read.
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
    InfoGrew,
    DaemonCannotRead,
};

// The largest info the pass reads; a larger one is no file the daemon wrote.
inline constexpr off_t kMaxInfoSize = 65536;

struct DeviceFinding {
    DeviceOutcome outcome;
    StepError<DeviceStep> failure;  // NotInStore and Failure: the step, with its -errno where it has one
    InfoVerdict verdict;            // once info is read (DaemonCannotRead: what it would have been)
};

// All that the pass knows of one device once its outcome is decided: what
// reading its files found and, for a key that differed, what the writer did
// or would do; the status and content of its info, once read.
struct DeviceReport {
    const KeyEntry& entry;
    const DeviceFinding& finding;
    const WriteResult& write;  // only for a key that differed: Updated and WriteFailure
    const struct stat& info_status;
    const SecretBuffer& content;
};

struct RunListener;  // store/listener.h

// Brings the info file of every device in the table up to date, one device at
// a time in table order, through `write`, telling `listener` of each device;
// a failure with one device does not stop the others. Takes the store
// directories and closes them when done. Failed: a device failed; done: none
// did, and one at least holds the key now (or would); else nothing to do.
Outcome run_device_pass(StoreDirs dirs, const KeyTable& table, UpdateWriter write, const RunListener& listener);

}  // namespace tandrel
