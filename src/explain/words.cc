// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "explain/words.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "explain/excerpt.h"
#include "explain/place.h"
#include "util/address.h"

namespace tandrel::explain {
namespace {

const char* eligibility_words(Eligibility eligibility)
{
    switch (eligibility) {
    case Eligibility::Eligible:
        return "eligible";
    case Eligibility::NotBonded:
        return "not eligible: not marked bonded";
    case Eligibility::OtherVendor:
        return "not eligible: vendor not accepted";
    case Eligibility::OtherProduct:
        return "not eligible: product not accepted";
    case Eligibility::OtherMarker:
        return "not eligible: marker byte is not 2";
    case Eligibility::AddressTailNotZero:
        return "not eligible: the two bytes after the address are not zero";
    case Eligibility::ZeroAddress:
        return "not eligible: zero address";
    case Eligibility::ZeroKey:
        return "not eligible: zero key";
    }
    return "?";
}

const char* info_rule_words(InfoRule rule)
{
    switch (rule) {
    case InfoRule::None:
        return "no rule broken";
    case InfoRule::NoSection:
        return "no [LinkKey] section";
    case InfoRule::SeveralSections:
        return "the daemon reads it as a second [LinkKey] and merges the two";
    case InfoRule::NoKeyLine:
        return "no Key= line in [LinkKey]";
    case InfoRule::SeveralKeyLines:
        return "the daemon reads it as a second Key";
    case InfoRule::MalformedKey:
        return "a Key= line that is not 32 hexadecimal digits";
    case InfoRule::NoTypeLine:
        return "no Type= line in [LinkKey]";
    case InfoRule::SeveralTypeLines:
        return "the daemon reads it as a second Type";
    case InfoRule::TypeNotFour:
        return "Type= is not 4";
    case InfoRule::Unloadable:
        return "the daemon cannot load this file";
    case InfoRule::NotAsWritten:
        return "the daemon never writes such a line; tandrel leaves the file alone";
    }
    return "?";
}

// A -errno as an administrator reads it; a symbolic link refused by a
// no-follow open is named as such.
const char* error_words(int error)
{
    if (error == -ELOOP)
        return "a symbolic link (not followed)";
    return strerror(-error);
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

// A file that was read: accepted, with its slots, or the rule it breaks.
void say_verdict(const char* path, const BondVerdict& v, const KeyTable& table)
{
    switch (v.check) {
    case BondCheck::Valid:
        say_slots(path, table);
        return;
    case BondCheck::BadMagic:
        printf("bond file: rejected: bad magic: the file does not start with BONDREC1\n");
        return;
    case BondCheck::BadFormatVersion:
        printf("bond file: rejected: format version %u, not 1\n", v.value);
        return;
    case BondCheck::BadSourceVersion:
        printf("bond file: rejected: source version %u is not an accepted one\n", v.value);
        return;
    case BondCheck::BadSlotCount:
        printf("bond file: rejected: slot count %u, not 32\n", v.value);
        return;
    case BondCheck::BadPayloadSize:
        printf("bond file: rejected: slot payload size %u, not 1000\n", v.value);
        return;
    case BondCheck::ReservedNotZero:
        printf("bond file: rejected: reserved header field is %u, not 0\n", v.value);
        return;
    case BondCheck::BadSlotId:
        printf("bond file: rejected: wrong slot id at slot %u\n", v.slot);
        return;
    case BondCheck::PayloadInEmptySlot:
        printf("bond file: rejected: non-zero payload in empty slot %u\n", v.slot);
        return;
    case BondCheck::RepeatedAddress:
        printf("bond file: rejected: device address repeated at slots %u and %u\n", v.earlier_slot, v.slot);
        return;
    case BondCheck::NoOccupiedSlot:
        printf("bond file: rejected: no occupied slot\n");
        return;
    case BondCheck::OccupiedCountMismatch:
        printf("bond file: rejected: occupied count stored %u, found %u\n", v.occupied_stored, v.occupied_found);
        return;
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
    case StoreStep::AdapterDir:
        return "the adapter's directory";
    case StoreStep::None:
        break;
    }
    return "?";
}

void say_adapters(const AdapterReport& report)
{
    if (report.listed == 0) {
        printf("adapter: none: the kernel lists no Bluetooth adapter\n");
        return;
    }
    printf("adapter: %s listed, tandrel needs exactly one:", report.listed > 1 ? "2 or more" : "1");
    for (uint16_t i = 0; i < report.listed; ++i) {
        const ListedAdapter& adapter = report.adapters[i];
        printf(" hci%u %s", adapter.dev_id, adapter.read == 0 ? adapter.address : error_words(adapter.read));
    }
    printf("\n");
}

// Why the update would stop at a step that depends on who runs it.
void say_refused_write(const char* address, const DeviceReport& r)
{
    const StepError<WriteStep>& f = r.write.failure;
    const auto uid = static_cast<unsigned>(r.info_status.st_uid);
    const auto gid = static_cast<unsigned>(r.info_status.st_gid);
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
    // A backup that others may have made or changed is not info's old
    // content for sure, and a restore would copy it into info.
    case WriteStep::BackupOwner:
        printf("%s is owned by uid %u, neither root nor info's owner, so it may not be info's old content", kBackupName,
               static_cast<unsigned>(r.write.backup_owner));
        break;
    case WriteStep::BackupLinks:
        printf("%s has %lu links: another name for it, not tandrel's own, so it may not be info's old content",
               kBackupName, static_cast<unsigned long>(r.write.backup_links));
        break;
    case WriteStep::BackupLinkSearch:
        printf("%s has 2 links, and its directory cannot be read for the other: %s", kBackupName, error_words(f.error));
        break;
    case WriteStep::LeftoverRemove:
        printf("cannot remove %s, tandrel's own second name for %s left by a crash: %s", r.write.leftover, kBackupName,
               error_words(f.error));
        break;
    case WriteStep::Create:
        printf("cannot create files in its directory: %s", error_words(f.error));
        break;
    case WriteStep::Owner:
        if (f.error == -EINVAL)
            printf("cannot give info its owner %u:%u: this user namespace does not map its owner or group "
                   "(an unmapped id shows as the overflow id)",
                   uid, gid);
        else if (f.error == -EPERM)
            printf("cannot give info its owner %u:%u without CAP_CHOWN", uid, gid);
        else
            printf("cannot give info its owner %u:%u: %s", uid, gid, error_words(f.error));
        break;
    case WriteStep::Mode:
        if (f.error == -EPERM)
            printf("cannot set the mode of info, owned by uid %u, without CAP_FOWNER", uid);
        else
            printf("cannot set the mode of info: %s", error_words(f.error));
        break;
    case WriteStep::DirFixed:
        printf("its directory is immutable or append-only (lsattr shows i or a)");
        break;
    case WriteStep::InfoFixed:
        printf("info is immutable or append-only (lsattr shows i or a)");
        break;
    case WriteStep::None:
    case WriteStep::Write:
    case WriteStep::Sync:
    case WriteStep::Close:
    case WriteStep::Name:
    case WriteStep::DirSync:
        // replace_key's own steps: predict_update stops before them.
        printf("%s", error_words(f.error));
        break;
    }
    // The backup is made before the new info, so a refusal from then on
    // still leaves one.
    if (r.write.backup == Backup::Missing && r.write.file == WrittenFile::Info)
        printf(": info would stay as it is; its backup %s would be created first\n", kBackupName);
    else
        printf(": the update would stop\n");
}

// The daemon reads info as root, but without the right to override file
// permissions (CAP_DAC_OVERRIDE).
void say_unreadable(const char* address, bool holds_key, const struct stat& info)
{
    const auto uid = static_cast<unsigned>(info.st_uid);
    const auto gid = static_cast<unsigned>(info.st_gid);
    const auto mode = static_cast<unsigned>(info.st_mode & 07777);
    printf("device %s: error: ", address);
    if (holds_key)
        printf("info (owner %u, group %u, mode %04o) holds the new key, but the daemon cannot read it", uid, gid, mode);
    else if (uid != 0)
        printf("info is owned by uid %u: the daemon could not read the new file, which keeps that owner and "
               "only the owner's permissions",
               uid);
    else
        printf("info has mode %04o: the daemon could not read the new file, which keeps only the owner's "
               "permissions",
               mode);
    printf(": info is left alone\n");
}

void say_not_applicable(const char* address, const InfoVerdict& verdict, const SecretBuffer& content)
{
    printf("device %s: not applicable: ", address);
    if (verdict.line > 0) {
        char excerpt[kExcerptSize];
        line_excerpt({content.data(), content.size()}, verdict.line, excerpt);
        printf("line %zu `%s`: ", verdict.line, excerpt);
    }
    printf("%s\n", info_rule_words(verdict.rule));
}

// The overflow id: what a user namespace shows for an id it does not map.
constexpr uid_t kOverflowId = 65534;

const char* owner_note(uid_t uid)
{
    return uid == kOverflowId ? " (an owner this user namespace does not map shows as 65534)" : "";
}

// An ACL entry's id that this user namespace does not map reads as the
// overflow id or as -1.
const char* entry_note(uint32_t id)
{
    return id == kOverflowId || id == UINT32_MAX ? " (an id this user namespace does not map)" : "";
}

// The component that someone else could write, as the path reaches it.
void say_component(const PathComponent& c, const ComponentPlace& place, const TrustFinding& trust)
{
    switch (c.role) {
    case ComponentRole::File:
        printf("the file");
        break;
    case ComponentRole::Ancestor:
        if (place.directory[0] != '\0')
            printf("directory %s", place.directory);
        else
            printf("the directory %u level%s above it", c.level, c.level == 1 ? "" : "s");
        break;
    case ComponentRole::OnPath:
        printf("directory %s", place.directory);
        break;
    case ComponentRole::Link:
        printf("the symbolic link %s in a sticky directory", place.directory);
        break;
    case ComponentRole::Mount: {
        // Whoever made the mount chose its type and source names.
        char type[kShownNameSize];
        char source[kShownNameSize];
        show_name(trust.mount_type, type);
        show_name(trust.mount_source, source);
        printf("the mount at %s (%s, from %s)", place.directory, type, source);
        return;
    }
    }
    printf(" (owner %u, group %u, mode %04o)", static_cast<unsigned>(c.uid), static_cast<unsigned>(c.gid),
           static_cast<unsigned>(c.mode));
}

// Who else may write it, and so what they could do.
void say_writer(const PathComponent& c)
{
    const auto uid = static_cast<unsigned>(c.uid);
    const auto gid = static_cast<unsigned>(c.gid);
    const auto id = static_cast<unsigned>(c.writer_id);
    const char* what = c.role == ComponentRole::File   ? "install keys"
                       : c.role == ComponentRole::Link ? "point it at another bond file and install keys"
                                                       : "put another bond file in its place and install keys";
    switch (c.writer) {
    case OtherWriter::Owner:
        printf("uid %u may write it%s, so anyone logged in as uid %u could %s", uid, owner_note(c.uid), uid, what);
        return;
    case OtherWriter::Group:
        printf("group %u may write it, so any member of group %u could %s", gid, gid, what);
        return;
    case OtherWriter::Anyone:
        printf("anyone may write it, so anyone could %s", what);
        return;
    case OtherWriter::AclUser:
        printf("its ACL entry user:%u lets uid %u write it%s, so anyone logged in as uid %u could %s", id, id,
               entry_note(c.writer_id), id, what);
        return;
    case OtherWriter::AclGroup:
        printf("its ACL entry group:%u lets group %u write it%s, so any member of group %u could %s", id, id,
               entry_note(c.writer_id), id, what);
        return;
    case OtherWriter::LinkOwner:
        printf("uid %u owns the link and may replace it, so anyone logged in as uid %u could %s", uid, uid, what);
        return;
    case OtherWriter::FuseMount:
        printf("uid %u made this FUSE mount (user_id=%u): its server says what every file in it holds and who "
               "owns it, so anyone logged in as uid %u could install keys",
               id, id, id);
        return;
    case OtherWriter::UdisksMount:
        printf("udisks made this mount for a user (uhelper=udisks2 in /run/mount/utab): its files keep whatever "
               "owners and modes that user gave them, so that user could install keys");
        return;
    case OtherWriter::None:
        printf("no one else may write it");
        return;
    }
}

// What to do about it.
void say_remedy(const char* path, const PathComponent& c, const ComponentPlace& place)
{
    switch (c.writer) {
    case OtherWriter::FuseMount:
    case OtherWriter::UdisksMount:
        printf(": mount it from /etc/fstab instead, as root, with uid=0,gid=0 and no ACL options");
        return;
    case OtherWriter::LinkOwner:
        printf(": make the link root's, or name the bond file by a path without it");
        return;
    case OtherWriter::AclUser:
    case OtherWriter::AclGroup:
        if (c.role != ComponentRole::File) {
            printf(": remove that entry (setfacl -x %s:%u %s) and make it writable by root only",
                   c.writer == OtherWriter::AclUser ? "user" : "group", static_cast<unsigned>(c.writer_id),
                   place.directory[0] != '\0' ? place.directory : "DIR");
            return;
        }
        break;
    case OtherWriter::Owner:
    case OtherWriter::Group:
    case OtherWriter::Anyone:
    case OtherWriter::None:
        if (c.role != ComponentRole::File) {
            printf(": make it root's and writable by root only");
            return;
        }
        break;
    }
    // A new file: one who may write the old one may still hold it open.
    printf(": put a new file of root's in its place (install -o root -g root -m 0600 NEW %s), not a chmod of "
           "this one, which an open descriptor could still write",
           path);
}

// Someone besides root could write the file, or put another file in its
// place: through a directory on its path or above it, a link it follows,
// or the mount it lies on.
void say_untrusted(const char* path, const TrustFinding& trust, const ComponentPlace& place)
{
    const PathComponent& c = trust.component;
    printf("bond file: %s: refused: ", path);
    say_component(c, place, trust);
    printf(": ");
    say_writer(c);
    say_remedy(path, c, place);
    printf("\n");
    if (place.mount_decides)
        printf("bond file: its file system takes every file's owner and mode from the mount options: mount it "
               "with uid=0,gid=0,fmask=0177,dmask=0022\n");
}

const char* trust_read_words(TrustRead read, int error)
{
    switch (read) {
    case TrustRead::None:
    case TrustRead::PathOpen:
        return "opening its path";
    case TrustRead::Status:
        return "the status of a directory on its path";
    case TrustRead::Acl:
        return error == -EINVAL ? "an ACL of a layout this program does not know" : "reading an ACL";
    case TrustRead::FileSystem:
        return "the file system of a component";
    case TrustRead::MountId:
        return "the mount of a component";
    case TrustRead::Link:
        return "reading a symbolic link on its path";
    case TrustRead::TooManyMounts:
        return "more mounts on its path than tandrel follows";
    case TrustRead::MountTable:
        return "reading /proc/self/mountinfo";
    case TrustRead::MountRecords:
        return "reading /run/mount/utab";
    }
    return "?";
}

// The keys are secrets: a file that passed may still show them to others.
void say_readers(const char* path, const PathComponent& file)
{
    if ((file.mode & (S_IRGRP | S_IROTH)) != 0)
        printf("bond file: %s: group or others may read it (mode %04o), so other users can read the keys: make "
               "it mode 0600\n",
               path, static_cast<unsigned>(file.mode));
}

void say_read_failure(const char* address, const char* step, int error)
{
    if (error != 0)
        printf("device %s: error: %s: %s\n", address, step, error_words(error));
    else
        printf("device %s: error: %s\n", address, step);
}

// A device the pass failed: at a step of reading its files, or of the
// writer.
void say_failure(const char* address, const DeviceReport& r)
{
    const StepError<DeviceStep>& f = r.finding.failure;
    switch (f.step) {
    case DeviceStep::None:  // a failure always names its step
        say_read_failure(address, "?", f.error);
        return;
    case DeviceStep::InfoGrew:
        say_read_failure(address, "info grew while it was read: another process is writing it; it is left alone",
                         f.error);
        return;
    case DeviceStep::DeviceDir:
        say_read_failure(address, "its directory", f.error);
        return;
    case DeviceStep::Info:
        say_read_failure(address, "its info", f.error);
        return;
    case DeviceStep::InfoStat:
        say_read_failure(address, "the status of its info", f.error);
        return;
    case DeviceStep::InfoNotRegular:
        say_read_failure(address, "info is not a regular file", f.error);
        return;
    case DeviceStep::InfoEmpty:
        say_read_failure(address, "info is empty", f.error);
        return;
    case DeviceStep::InfoTooLarge:
        say_read_failure(address, "info is over 65536 bytes", f.error);
        return;
    case DeviceStep::OutOfMemory:
        say_read_failure(address, "out of memory", f.error);
        return;
    case DeviceStep::InfoRead:
        say_read_failure(address, "reading its info", f.error);
        return;
    case DeviceStep::DaemonCannotRead:
        say_unreadable(address, r.finding.verdict.holds_key, r.info_status);
        return;
    }
}

// What loading the bond file found: why it was not loaded or was refused
// or rejected, or its occupied slots.
void say_load(const char* path, const BondLoad& load, const KeyTable& table, const ComponentPlace& place)
{
    switch (load.failure.step) {
    case LoadStep::Open:
        if (load.outcome() == Outcome::NothingToDo)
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
    case LoadStep::Untrusted:
        say_untrusted(path, load.trust, place);
        return;
    case LoadStep::Writers:
        printf("bond file: %s: cannot judge who may write it: %s: %s\n", path,
               trust_read_words(load.trust.failure.step, load.failure.error), error_words(load.failure.error));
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
    case LoadStep::None:
    case LoadStep::Rejected:
        say_verdict(path, *load.verdict, table);
        say_readers(path, load.trust.component);
        return;
    }
}

void say_walk(const char* given_root, const StepError<StoreStep>& walk)
{
    char root[kShownNameSize];
    show_name(given_root, root);
    if (!walk.failed())
        printf("store: %s: var/lib/bluetooth opened\n", root);
    else
        printf("store: %s: %s: %s\n", root, store_part(walk.step),
               walk.error == -ENOENT ? "missing" : error_words(walk.error));
}

void say_adapter(const AdapterReport& report)
{
    switch (report.failure.step) {
    case AdapterStep::None:
        printf("adapter: %s\n", report.address);
        return;
    case AdapterStep::Socket:
        if (report.failure.error == -EAFNOSUPPORT)
            // The kernel without Bluetooth and a sandbox that forbids the address
            // family (the unit's RestrictAddressFamilies=) answer alike.
            printf(
                "adapter: no Bluetooth sockets: the kernel has no Bluetooth support, or a sandbox forbids them (%s)\n",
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
    else if (walk.error == -ENOENT)
        printf("adapter directory: %s: absent: no device was paired with this adapter\n", address);
    else
        printf("adapter directory: %s: cannot be opened: %s\n", address, error_words(walk.error));
}

void say_device(const DeviceReport& r)
{
    const char* address = r.entry.address;
    const DeviceFinding& found = r.finding;
    switch (found.outcome) {
    case DeviceOutcome::NotInStore:
        printf("device %s: not in the store: %s\n", address,
               found.failure.step == DeviceStep::DeviceDir ? "no directory" : "no info file");
        return;
    case DeviceOutcome::Failure:
        say_failure(address, r);
        return;
    case DeviceOutcome::NotApplicable:
        say_not_applicable(address, found.verdict, r.content);
        return;
    case DeviceOutcome::AlreadyCurrent:
        printf("device %s: already current\n", address);
        return;
    case DeviceOutcome::Updated:
        printf("device %s: would be updated; its backup %s %s", address, kBackupName,
               r.write.backup == Backup::Usable ? "exists and is kept" : "would be created");
        if (r.write.leftover[0] != '\0')
            printf(", and %s, tandrel's own second name for it left by a crash, removed", r.write.leftover);
        printf("\n");
        return;
    case DeviceOutcome::WriteFailure:
        say_refused_write(address, r);
        return;
    }
}

// The load in words, with where a refused component of its path lies. A
// path may hold any byte but '/' and NUL, so both are shown escaped.
void say_loaded(const char* path, const BondLoad& load, const KeyTable& table)
{
    char directory[PATH_MAX];
    const ComponentPlace place = find_place(path, load, directory);
    char shown_path[kShownNameSize];
    char shown_directory[kShownNameSize];
    show_name(path, shown_path);
    show_name(place.directory, shown_directory);
    say_load(shown_path, load, table, {shown_directory, place.mount_decides});
}

}  // namespace

const char* status_words(ExitStatus status)
{
    switch (status) {
    case ExitStatus::Done:
        return "done, or nothing to do";
    case ExitStatus::Failure:
        return "failure";
    case ExitStatus::Usage:
        return "wrong arguments";
    case ExitStatus::NothingApplied:
        return "nothing applied";
    }
    return "?";
}

const RunListener kWords = {say_loaded, say_walk, say_adapter, say_adapter_dir, say_device};

}  // namespace tandrel::explain
