// tandrel-explain: says what tandrel would do with the same arguments and
// why, one finding per line, and exits with the status tandrel would. It
// runs tandrel's own checks and device pass on the same files, opened the
// same way, with the writer that only predicts, and writes nothing
// anywhere: no file is created, renamed, removed or changed. It never
// prints key material, only addresses. The words are all here; the core
// only names steps and errors.

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <span>
#include <utility>

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "driver/run.h"
#include "explain/words.h"
#include "store/device_pass.h"
#include "store/replace.h"
#include "store/store_root.h"
#include "util/address.h"

namespace tandrel::explain {
namespace {

// Its own status when its report could not be written (a full disk, an I/O
// error): a status tandrel never has, so that no one takes a lost report for
// a prediction.
constexpr int kReportLost = 4;

constexpr char kUsage[] = "usage: tandrel-explain --check <bond file>\n"
                          "       tandrel-explain <bond file> <store root>\n";

void say_rejection(const BondVerdict& v)
{
    printf("bond file: rejected: ");
    switch (v.check) {
    case BondCheck::Valid:
        printf("no rule broken\n");
        return;
    case BondCheck::BadMagic:
        printf("bad magic: the file does not start with BONDREC1\n");
        return;
    case BondCheck::BadFormatVersion:
        printf("format version %u, not 1\n", v.value);
        return;
    case BondCheck::BadSourceVersion:
        printf("source version %u is not an accepted one\n", v.value);
        return;
    case BondCheck::BadSlotCount:
        printf("slot count %u, not 32\n", v.value);
        return;
    case BondCheck::BadPayloadSize:
        printf("slot payload size %u, not 1000\n", v.value);
        return;
    case BondCheck::ReservedNotZero:
        printf("reserved header field is %u, not 0\n", v.value);
        return;
    case BondCheck::BadSlotId:
        printf("wrong slot id at slot %u\n", v.slot);
        return;
    case BondCheck::PayloadInEmptySlot:
        printf("non-zero payload in empty slot %u\n", v.slot);
        return;
    case BondCheck::RepeatedAddress:
        printf("device address repeated at slots %u and %u\n", v.earlier_slot, v.slot);
        return;
    case BondCheck::TableFull:
        printf("more eligible slots than the key table holds at slot %u\n", v.slot);
        return;
    case BondCheck::NoOccupiedSlot:
        printf("no occupied slot\n");
        return;
    case BondCheck::OccupiedCountMismatch:
        printf("occupied count stored %u, found %u\n", v.occupied_stored, v.occupied_found);
        return;
    }
}

void say_load(const char* path, const BondLoad& load)
{
    switch (load.failure.step) {
    case LoadStep::None:
        break;
    case LoadStep::Open:
        if (load.absent())
            printf("bond file: %s: absent: tandrel does nothing\n", path);
        else
            printf("bond file: %s: cannot be opened: %s\n", path, error_words(load.failure.error));
        return;
    case LoadStep::Status:
        printf("bond file: %s: cannot read its status: %s\n", path, error_words(load.failure.error));
        return;
    case LoadStep::NotRegular:
        printf("bond file: %s: not a regular file\n", path);
        return;
    case LoadStep::WrongSize:
        printf("bond file: %s: wrong size: %lld bytes, not %zu\n", path, load.size, kBondFileSize);
        return;
    case LoadStep::OutOfMemory:
        printf("bond file: %s: out of memory\n", path);
        return;
    case LoadStep::Read:
        printf("bond file: %s: cannot be read: %s\n", path, error_words(load.failure.error));
        return;
    case LoadStep::Rejected:
        say_rejection(load.verdict);
        return;
    }
}

void say_slots(const char* path, const KeyTable& table)
{
    printf("bond file: %s: valid: %zu occupied slot%s, %zu eligible\n", path, table.occupied_count(),
           table.occupied_count() == 1 ? "" : "s", table.count());
    for (size_t i = 0; i < table.occupied_count(); ++i) {
        const OccupiedSlot& slot = table.occupied(i);
        char text[kAddressTextSize];
        format_device_address(slot.address, text);
        printf("slot %u: %s: %s\n", slot.number, text, eligibility_words(slot.eligibility));
    }
}

const char* store_part(StoreStep step)
{
    switch (step) {
    case StoreStep::Root:
        return "the store root";
    case StoreStep::Var:
        return "var";
    case StoreStep::Lib:
        return "var/lib";
    case StoreStep::Bluetooth:
        return "var/lib/bluetooth";
    default:
        return "?";
    }
}

void say_adapters(const AdapterReport& report)
{
    if (report.listed == 0) {
        printf("adapter: none: the kernel lists no Bluetooth adapter\n");
        return;
    }
    printf("adapter: %s listed, tandrel needs exactly one:", report.listed > 1 ? "2 or more" : "1");
    for (uint16_t i = 0; i < report.listed; ++i) {
        char text[kAddressTextSize];
        int r = read_adapter_address(report.dev_ids[i], text);
        printf(" hci%u %s", report.dev_ids[i], r == 0 ? text : error_words(-r));
    }
    printf("\n");
}

void say_walk(const char* root, const StepError<StoreStep>& walk)
{
    if (!walk.failed())
        printf("store: %s: var/lib/bluetooth opened\n", root);
    else
        printf("store: %s: %s: %s\n", root, store_part(walk.step),
               walk.error == ENOENT ? "missing" : error_words(walk.error));
}

void say_adapter(const AdapterReport& report)
{
    switch (report.failure.step) {
    case AdapterStep::None:
        printf("adapter: %s\n", report.address);
        return;
    case AdapterStep::Socket:
        if (report.failure.error == EAFNOSUPPORT)
            // The kernel without Bluetooth and a sandbox that forbids the address
            // family (the unit's RestrictAddressFamilies=) answer alike.
            printf("adapter: no Bluetooth sockets: the kernel has no Bluetooth support, or a sandbox forbids them (%s)\n",
                   error_words(report.failure.error));
        else
            printf("adapter: cannot open an HCI socket: %s\n", error_words(report.failure.error));
        return;
    case AdapterStep::DeviceList:
        printf("adapter: the kernel refused the adapter list: %s\n", error_words(report.failure.error));
        return;
    case AdapterStep::AdapterCount:
        say_adapters(report);
        return;
    case AdapterStep::DeviceInfo:
        printf("adapter: the kernel refused the adapter's information: %s\n", error_words(report.failure.error));
        return;
    case AdapterStep::ZeroAddress:
        printf("adapter: address still 00:00:00:00:00:00 after 10 s: its set-up failed\n");
        return;
    }
}

void say_adapter_dir(const char* address, const StepError<StoreStep>& walk)
{
    if (!walk.failed())
        printf("adapter directory: %s: found\n", address);
    else if (walk.error == ENOENT)
        printf("adapter directory: %s: absent: no device was paired with this adapter\n", address);
    else
        printf("adapter directory: %s: cannot be opened: %s\n", address, error_words(walk.error));
}

const char* device_step_words(DeviceStep step)
{
    switch (step) {
    case DeviceStep::None:
        return "?";
    case DeviceStep::DeviceDir:
        return "its directory";
    case DeviceStep::Info:
        return "its info";
    case DeviceStep::InfoStatus:
        return "the status of its info";
    case DeviceStep::InfoNotRegular:
        return "info is not a regular file";
    case DeviceStep::InfoEmpty:
        return "info is empty";
    case DeviceStep::InfoTooLarge:
        return "info is over 65536 bytes";
    case DeviceStep::OutOfMemory:
        return "out of memory";
    case DeviceStep::InfoRead:
        return "reading its info";
    }
    return "?";
}

// The daemon reads info as root but without the right to read other users'
// files; an info of another owner that tandrel limits to 0600 is then lost.
void warn_about_owner(const char* address, const DeviceFiles& files)
{
    struct stat dir;
    if (fstat(files.dir(), &dir) != 0 || dir.st_uid == files.info_status().st_uid)
        return;
    printf("warning: device %s: info is owned by uid %u, its directory by uid %u: tandrel keeps the "
           "owner and limits the mode to 0600, and a daemon that may not read other users' files "
           "(as Debian's bluetoothd) then cannot read it\n",
           address, static_cast<unsigned>(files.info_status().st_uid), static_cast<unsigned>(dir.st_uid));
}

// Why the update would stop at a step that depends on who runs it.
void say_refused_write(const char* address, const DeviceReport& r)
{
    const StepError<WriteStep>& f = r.write.failure;
    const auto uid = static_cast<unsigned>(r.files.info_status().st_uid);
    const auto gid = static_cast<unsigned>(r.files.info_status().st_gid);
    printf("device %s: error: ", address);
    switch (f.step) {
    case WriteStep::BackupNotRegular:
        printf("%s is not a regular file", kBackupName);
        break;
    case WriteStep::BackupGrantsOthers:
        printf("%s grants permissions to group or others", kBackupName);
        break;
    case WriteStep::BackupStatus:
        printf("the status of %s cannot be read: %s", kBackupName, error_words(f.error));
        break;
    case WriteStep::BackupCreate:
    case WriteStep::InfoCreate:
        printf("cannot create files in its directory: %s", error_words(f.error));
        break;
    case WriteStep::InfoOwner:
        if (f.error == EINVAL)
            printf("cannot give info its owner %u:%u: this user namespace does not map its owner or group "
                   "(an unmapped id shows as the overflow id)",
                   uid, gid);
        else if (f.error == EPERM)
            printf("cannot give info its owner %u:%u without CAP_CHOWN", uid, gid);
        else
            printf("cannot give info its owner %u:%u: %s", uid, gid, error_words(f.error));
        break;
    case WriteStep::InfoMode:
        if (f.error == EPERM)
            printf("cannot set the mode of info, owned by uid %u, without CAP_FOWNER", uid);
        else
            printf("cannot set the mode of info: %s", error_words(f.error));
        break;
    default:
        printf("%s: %s", write_step_words(f.step), error_words(f.error));
        break;
    }
    // The backup is made before the new info, so a refusal from then on
    // still leaves one.
    if (r.write.backup == Backup::Missing && f.step >= WriteStep::InfoCreate)
        printf(": info would stay as it is; its backup %s would be created first\n", kBackupName);
    else
        printf(": the update would stop\n");
}

void say_update(const char* address, const DeviceReport& r)
{
    if (r.write.failure.failed()) {
        say_refused_write(address, r);
        return;
    }
    printf("device %s: would be updated; its backup %s %s\n", address, kBackupName,
           r.write.backup == Backup::Usable ? "exists and is kept" : "would be created");
    warn_about_owner(address, r.files);
}

void say_read_failure(const char* address, const StepError<DeviceStep>& f)
{
    if (f.error != 0) {
        printf("device %s: error: %s: %s\n", address, device_step_words(f.step), error_words(f.error));
    } else {
        printf("device %s: error: %s\n", address, device_step_words(f.step));
    }
}

// What the device pass found for one device, as it is decided.
void say_device(void*, const DeviceReport& r)
{
    const char* address = r.entry.address;
    const DeviceFinding& found = r.finding;
    switch (found.state) {
    case DeviceState::NotInStore:
        printf("device %s: not in the store: %s\n", address,
               found.failure.step == DeviceStep::DeviceDir ? "no directory" : "no info file");
        return;
    case DeviceState::Failure:
        say_read_failure(address, found.failure);
        return;
    case DeviceState::NotApplicable:
        if (found.verdict.line > 0)
            printf("device %s: not applicable: %s (line %zu)\n", address, info_rule_words(found.verdict.rule),
                   found.verdict.line);
        else
            printf("device %s: not applicable: %s\n", address, info_rule_words(found.verdict.rule));
        return;
    case DeviceState::AlreadyCurrent:
        printf("device %s: already current\n", address);
        return;
    case DeviceState::Differs:
        say_update(address, r);
        return;
    }
}

// The same device pass as tandrel's, with the writer that only predicts.
ExitStatus explain_store(const char* root, const KeyTable& table)
{
    StoreDirs dirs;
    const StepError<StoreStep> walk = open_bluetooth_dir(root, dirs);
    say_walk(root, walk);
    if (walk.failed())
        return status_of_store_walk(walk, table.count());
    const AdapterReport adapter = query_adapter();
    say_adapter(adapter);
    if (adapter.failure.failed())
        return status_of_adapter_query(adapter.failure, table.count());
    const StepError<StoreStep> adapter_dir = open_adapter_dir(adapter.address, dirs);
    say_adapter_dir(adapter.address, adapter_dir);
    if (adapter_dir.failed())
        return status_of_store_walk(adapter_dir, table.count());
    const PassTally counts = run_device_pass(std::move(dirs), table, predict_update, {say_device, nullptr});
    return status_of_pass(counts, table.count());
}

ExitStatus explain(const char* bond_path, const char* root)
{
    KeyTable table;
    const BondLoad load = load_bond_file(bond_path, table);
    if (load.failure.failed()) {
        say_load(bond_path, load);
        return status_of_unloaded(load);
    }
    say_slots(bond_path, table);
    if (root == nullptr)
        return status_of_check(table.count());
    return explain_store(root, table);
}

} // namespace
} // namespace tandrel::explain

int main(int argc, char** argv)
{
    using namespace tandrel;
    if (argc != 3) {
        fputs(explain::kUsage, stderr);
        return static_cast<int>(ExitStatus::Usage);
    }
    const bool check_mode = is_check_option(argv[1]);
    forbid_core_dumps();
    const ExitStatus status = explain::explain(check_mode ? argv[2] : argv[1], check_mode ? nullptr : argv[2]);
    printf("tandrel would exit with status %d: %s\n", static_cast<int>(status), explain::status_words(status));
    // Standard output is buffered: its writes happen here at the latest, and
    // any of them that failed leaves the stream's error flag set.
    const int flush_error = fflush(stdout) == 0 ? 0 : errno;
    if (flush_error != 0 || ferror(stdout)) {
        fprintf(stderr, "tandrel-explain: cannot write its report%s%s\n", flush_error != 0 ? ": " : "",
                flush_error != 0 ? strerror(flush_error) : "");
        return explain::kReportLost;
    }
    return static_cast<int>(status);
}
