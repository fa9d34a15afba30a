// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "explain/words.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <cstddef>
#include <string_view>

#include "explain/excerpt.h"
#include "explain/place.h"
#include "util/address.h"

namespace tandrel::explain {
namespace {

// Words keyed by an enum: one row per enumerator that reaches them, in the
// enum's order, each row naming its enumerator.
template <typename Key, typename Words = const char*>
struct Row {
    Key key;
    Words words;
};

// A table loses the compiler's check that a switch names every enumerator,
// so each table is checked by a static_assert: its rows run from `first` to
// `last` without a gap or a change of order.
template <typename Key, typename Words, size_t N>
constexpr bool rows_run(const Row<Key, Words> (&rows)[N], Key first, Key last)
{
    for (size_t i = 0; i < N; ++i)
        if (static_cast<size_t>(rows[i].key) != static_cast<size_t>(first) + i)
            return false;
    return rows[N - 1].key == last;
}

// Whether an enum has an enumerator of the value V: the compiler names the
// value in this function's name as "Key::Name" when one has it, else as a
// cast, "(Key)8".
template <auto V>
constexpr bool has_enumerator()
{
    const std::string_view name = __PRETTY_FUNCTION__;
    return name[name.rfind("= ") + 2] != '(';
}

// The rows run from `first` to the enum's last enumerator: a new one at the
// end fails the check until it has its row.
template <auto Last, typename Key, typename Words, size_t N>
constexpr bool rows_run_to_end(const Row<Key, Words> (&rows)[N], Key first)
{
    return rows_run(rows, first, Last) && !has_enumerator<static_cast<Key>(static_cast<size_t>(Last) + 1)>();
}

// The words of `key`, or `unknown` for a key without a row: an enumerator
// that no static_assert covers is said so, never read from past the table.
template <typename Key, typename Words, size_t N>
Words words_for(const Row<Key, Words> (&rows)[N], Key key, Words unknown)
{
    const size_t i = static_cast<size_t>(key) - static_cast<size_t>(rows[0].key);
    return i < N ? rows[i].words : unknown;
}

template <typename Key, size_t N>
const char* words_for(const Row<Key> (&rows)[N], Key key)
{
    return words_for(rows, key, "?");
}

// Words that may give one of the core's numbers, and words after it.
struct Phrase {
    const char* text;
    long long number = -1;  // none when negative
    const char* after = "";
};

template <typename Key, size_t N>
void say(const Row<Key, Phrase> (&rows)[N], Key key)
{
    const Phrase p = words_for(rows, key, Phrase{"?"});
    printf("%s", p.text);
    if (p.number >= 0)
        printf("%lld%s", p.number, p.after);
}

constexpr Row<ExitStatus> kStatusWords[] = {
    {ExitStatus::Done, "done, or nothing to do"},
    {ExitStatus::Failure, "failure"},
    {ExitStatus::Usage, "wrong arguments"},
    {ExitStatus::NothingApplied, "nothing applied"},
};
static_assert(rows_run_to_end<ExitStatus::NothingApplied>(kStatusWords, ExitStatus::Done));

constexpr Row<Eligibility, Phrase> kEligibilityWords[] = {
    {Eligibility::Eligible, "eligible"},
    {Eligibility::NotBonded, "not eligible: not marked bonded"},
    {Eligibility::OtherVendor, "not eligible: vendor not accepted"},
    {Eligibility::OtherProduct, "not eligible: product not accepted"},
    {Eligibility::OtherMarker, {"not eligible: marker byte is not ", kBondMarker}},
    {Eligibility::AddressTailNotZero, "not eligible: the two bytes after the address are not zero"},
    {Eligibility::ZeroAddress, "not eligible: zero address"},
    {Eligibility::ZeroKey, "not eligible: zero key"},
};
static_assert(rows_run_to_end<Eligibility::ZeroKey>(kEligibilityWords, Eligibility::Eligible));

// Only a file ruled out is said to be, so None has no words.
constexpr Row<InfoRule, Phrase> kInfoRuleWords[] = {
    {InfoRule::NoSection, "no [LinkKey] section"},
    {InfoRule::SeveralSections, "the daemon reads it as a second [LinkKey] and merges the two"},
    {InfoRule::NoKeyLine, "no Key= line in [LinkKey]"},
    {InfoRule::SeveralKeyLines, "the daemon reads it as a second Key"},
    {InfoRule::MalformedKey, {"a Key= line that is not ", kLinkKeyTextLength, " hexadecimal digits"}},
    {InfoRule::NoTypeLine, "no Type= line in [LinkKey]"},
    {InfoRule::SeveralTypeLines, "the daemon reads it as a second Type"},
    {InfoRule::TypeNotFour, {"Type= is not ", kLinkKeyType}},
    {InfoRule::Unloadable, "the daemon cannot load this file"},
    {InfoRule::NotAsWritten, "the daemon never writes such a line; tandrel leaves the file alone"},
};
static_assert(rows_run_to_end<InfoRule::NotAsWritten>(kInfoRuleWords, InfoRule::NoSection));

// The walk to var/lib/bluetooth; the adapter's directory has words of its
// own (say_adapter_dir).
constexpr Row<StoreStep> kStoreParts[] = {
    {StoreStep::Root, "the store root"},
    {StoreStep::Var, "var"},
    {StoreStep::Lib, "var/lib"},
    {StoreStep::Bluetooth, "var/lib/bluetooth"},
};
static_assert(rows_run(kStoreParts, StoreStep::Root, StoreStep::Bluetooth));

// The judgement's reads that fail a load at its Writers step; a failure to
// open the path fails it at Open instead.
constexpr Row<TrustRead> kTrustReadWords[] = {
    {TrustRead::Status, "the status of a directory on its path"},
    {TrustRead::Acl, "reading an ACL"},
    {TrustRead::FileSystem, "the file system of a component"},
    {TrustRead::MountId, "the mount of a component"},
    {TrustRead::Link, "reading a symbolic link on its path"},
    {TrustRead::TooManyMounts, "more mounts on its path than tandrel follows"},
    {TrustRead::MountTable, "reading /proc/self/mountinfo"},
    {TrustRead::MountRecords, "reading /run/mount/utab"},
    {TrustRead::UnlistedFuseMount, "a FUSE mount on its path that /proc/self/mountinfo does not list"},
};
static_assert(rows_run_to_end<TrustRead::UnlistedFuseMount>(kTrustReadWords, TrustRead::Status));

// The steps of reading a device's files that fail it; one the daemon could
// not read has words of its own (say_unreadable).
constexpr Row<DeviceStep, Phrase> kReadFailureWords[] = {
    {DeviceStep::DeviceDir, "its directory"},
    {DeviceStep::Info, "its info"},
    {DeviceStep::InfoStat, "the status of its info"},
    {DeviceStep::InfoNotRegular, "info is not a regular file"},
    {DeviceStep::InfoEmpty, "info is empty"},
    {DeviceStep::InfoTooLarge, {"info is over ", kMaxInfoSize, " bytes"}},
    {DeviceStep::OutOfMemory, "out of memory"},
    {DeviceStep::InfoRead, "reading its info"},
    {DeviceStep::InfoGrew, "info grew while it was read: another process is writing it; it is left alone"},
};
static_assert(rows_run(kReadFailureWords, DeviceStep::DeviceDir, DeviceStep::InfoGrew));
static_assert(!has_enumerator<static_cast<DeviceStep>(static_cast<size_t>(DeviceStep::DaemonCannotRead) + 1)>());

// A -errno as an administrator reads it; a symbolic link refused by a
// no-follow open is named as such.
const char* error_words(int error)
{
    if (error == -ELOOP)
        return "a symbolic link (not followed)";
    return strerror(-error);
}

// Why the update would stop: a step of the predicting writer, which stops
// at the first one that depends on who runs it (giving the new info its
// mode), before any of replace_key's own.
using SayWrite = void (*)(const DeviceReport& r, int error);
void say_unknown_write(const DeviceReport& r, int error)
{
    printf("step %d of writing %s: %s", static_cast<int>(r.write.failure.step),
           r.write.file == WrittenFile::Backup ? kBackupName : "info", error_words(error));
}
constexpr Row<WriteStep, SayWrite> kWriteWords[] = {
    {WriteStep::BackupStatus,
     [](const DeviceReport&, int error) {
         printf("the status of %s cannot be read: %s", kBackupName, error_words(error));
     }},
    {WriteStep::BackupNotRegular, [](const DeviceReport&, int) { printf("%s is not a regular file", kBackupName); }},
    {WriteStep::BackupGrantsOthers,
     [](const DeviceReport&, int) { printf("%s grants permissions to group or others", kBackupName); }},
    // A backup that others may have made or changed is not info's old
    // content for sure, and a restore would copy it into info.
    {WriteStep::BackupOwner,
     [](const DeviceReport& r, int) {
         printf("%s is owned by uid %u, neither root nor info's owner, so it may not be info's old content",
                kBackupName, static_cast<unsigned>(r.write.backup_owner));
     }},
    {WriteStep::BackupLinks,
     [](const DeviceReport& r, int) {
         printf("%s has %lu links: another name for it, not tandrel's own, so it may not be info's old content",
                kBackupName, static_cast<unsigned long>(r.write.backup_links));
     }},
    {WriteStep::BackupLinkSearch,
     [](const DeviceReport&, int error) {
         printf("%s has %lu links, and its directory cannot be read for the other: %s", kBackupName,
                static_cast<unsigned long>(kBackupLinksWithLeftover), error_words(error));
     }},
    {WriteStep::DirFixed,
     [](const DeviceReport&, int) { printf("its directory is immutable or append-only (lsattr shows i or a)"); }},
    {WriteStep::InfoFixed,
     [](const DeviceReport&, int) { printf("info is immutable or append-only (lsattr shows i or a)"); }},
    {WriteStep::LeftoverRemove,
     [](const DeviceReport& r, int error) {
         printf("cannot remove %s, tandrel's own second name for %s left by a crash: %s", r.write.leftover, kBackupName,
                error_words(error));
     }},
    {WriteStep::Create,
     [](const DeviceReport&, int error) { printf("cannot create files in its directory: %s", error_words(error)); }},
    {WriteStep::Owner,
     [](const DeviceReport& r, int error) {
         const auto uid = static_cast<unsigned>(r.info_status.st_uid);
         const auto gid = static_cast<unsigned>(r.info_status.st_gid);
         if (error == -EINVAL)
             printf("cannot give info its owner %u:%u: this user namespace does not map its owner or group "
                    "(an unmapped id shows as the overflow id)",
                    uid, gid);
         else if (error == -EPERM)
             printf("cannot give info its owner %u:%u without CAP_CHOWN", uid, gid);
         else
             printf("cannot give info its owner %u:%u: %s", uid, gid, error_words(error));
     }},
    {WriteStep::Mode,
     [](const DeviceReport& r, int error) {
         if (error == -EPERM)
             printf("cannot set the mode of info, owned by uid %u, without CAP_FOWNER",
                    static_cast<unsigned>(r.info_status.st_uid));
         else
             printf("cannot set the mode of info: %s", error_words(error));
     }},
};
static_assert(rows_run(kWriteWords, WriteStep::BackupStatus, WriteStep::Mode));

// A named ACL entry of `tag` that lets its user or group write. An id this
// user namespace does not map names no one here: it shows as the overflow
// id, or as the undefined id, -1.
void say_acl_writer(const PathComponent& c, const char* what, const char* tag, const char* who, const char* members)
{
    const auto id = static_cast<unsigned>(c.writer_id);
    if (!unmapped_id(c.writer_id)) {
        printf("its ACL entry %s:%u lets %s %u write it, so %s %s %u could %s", tag, id, who, id, members, who, id,
               what);
        return;
    }
    if (c.writer_id == kUndefinedId)
        printf("its ACL entry %s:-1", tag);
    else
        printf("its ACL entry %s:%u", tag, id);
    printf(" (an id this user namespace does not map) lets a %s outside it write it, so %s that %s could %s", tag,
           members, tag, what);
}

// Who else may write a component, and so what they could do (`what`); a
// component no one else may write is never said to be refused.
using SayWriter = void (*)(const PathComponent& c, const char* what);
void say_unknown_writer(const PathComponent& c, const char*)
{
    printf("another writer (kind %d) may write it", static_cast<int>(c.writer));
}
constexpr Row<OtherWriter, SayWriter> kWriterWords[] = {
    {OtherWriter::Owner,
     [](const PathComponent& c, const char* what) {
         const auto uid = static_cast<unsigned>(c.uid);
         printf("uid %u may write it", uid);
         // An owner this user namespace does not map shows as the overflow id.
         if (c.uid == kOverflowId)
             printf(" (an owner this user namespace does not map shows as %u)", kOverflowId);
         printf(", so anyone logged in as uid %u could %s", uid, what);
     }},
    {OtherWriter::Group,
     [](const PathComponent& c, const char* what) {
         const auto gid = static_cast<unsigned>(c.gid);
         printf("group %u may write it, so any member of group %u could %s", gid, gid, what);
     }},
    {OtherWriter::Anyone,
     [](const PathComponent&, const char* what) { printf("anyone may write it, so anyone could %s", what); }},
    {OtherWriter::AclUser,
     [](const PathComponent& c, const char* what) { say_acl_writer(c, what, "user", "uid", "anyone logged in as"); }},
    {OtherWriter::AclGroup,
     [](const PathComponent& c, const char* what) { say_acl_writer(c, what, "group", "group", "any member of"); }},
    {OtherWriter::LinkOwner,
     [](const PathComponent& c, const char* what) {
         const auto uid = static_cast<unsigned>(c.uid);
         printf("uid %u owns the link and may replace it, so anyone logged in as uid %u could %s", uid, uid, what);
     }},
    {OtherWriter::FuseMount,
     [](const PathComponent& c, const char*) {
         const auto id = static_cast<unsigned>(c.writer_id);
         printf("uid %u made this FUSE mount (user_id=%u): its server says what every file in it holds and who "
                "owns it, so anyone logged in as uid %u could install keys",
                id, id, id);
     }},
    {OtherWriter::UdisksMount,
     [](const PathComponent&, const char*) {
         printf("udisks made this mount for a user (uhelper=udisks2 in /run/mount/utab): its files keep whatever "
                "owners and modes that user gave them, so that user could install keys");
     }},
};
static_assert(rows_run_to_end<OtherWriter::UdisksMount>(kWriterWords, OtherWriter::Owner));

void say_slots(const char* path, const KeyTable& table)
{
    printf("bond file: %s: valid: %zu occupied slot%s, %zu eligible\n", path, table.occupied_count(),
           table.occupied_count() == 1 ? "" : "s", table.count());
    for (size_t i = 0; i < table.occupied_count(); ++i) {
        const OccupiedSlot& slot = table.occupied(i);
        char text[kAddressTextSize];
        format_device_address(slot.address, text);
        printf("slot %u: %s: ", slot.number, text);
        say(kEligibilityWords, slot.eligibility);
        printf("\n");
    }
}

// A file that was read: accepted, with its slots, or the rule it breaks.
void say_verdict(const char* path, const BondVerdict& v, const KeyTable& table)
{
    if (v.check != BondCheck::Valid)
        printf("bond file: rejected: ");
    switch (v.check) {
    case BondCheck::Valid:
        say_slots(path, table);
        return;
    case BondCheck::BadMagic:
        printf("bad magic: the file does not start with %.*s\n", static_cast<int>(sizeof kBondMagic), kBondMagic);
        return;
    case BondCheck::BadFormatVersion:
        printf("format version %u, not %u\n", v.value, kBondFormatVersion);
        return;
    case BondCheck::BadSourceVersion:
        printf("source version %u is not an accepted one\n", v.value);
        return;
    case BondCheck::BadSlotCount:
        printf("slot count %u, not %zu\n", v.value, kBondSlotCount);
        return;
    case BondCheck::BadPayloadSize:
        printf("slot payload size %u, not %u\n", v.value, kBondSlotPayloadSize);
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
    case BondCheck::NoOccupiedSlot:
        printf("no occupied slot\n");
        return;
    case BondCheck::OccupiedCountMismatch:
        printf("occupied count stored %u, found %u\n", v.occupied_stored, v.occupied_found);
        return;
    }
}

void say_adapters(const AdapterReport& report)
{
    if (report.listed == 0) {
        printf("adapter: none: the kernel lists no Bluetooth adapter\n");
        return;
    }
    printf("adapter: %s listed, tandrel needs exactly one:", report.listed > 1 ? "2 or more" : "1");
    // `listed` bounds the reads of `adapters`, so it must not exceed the number of elements filled
    // in.
    for (uint16_t i = 0; i < report.listed; ++i) {
        const ListedAdapter& adapter = report.adapters[i];
        // `read` is 0 or a negative errno; an adapter whose address could not be read shows the
        // error in its place, so the others are still listed.
        printf(" hci%u %s", adapter.dev_id, adapter.read == 0 ? adapter.address : error_words(adapter.read));
    }
    printf("\n");
}

// Why the update would stop at a step that depends on who runs it.
void say_refused_write(const char* address, const DeviceReport& r)
{
    printf("device %s: error: ", address);
    words_for(kWriteWords, r.write.failure.step, say_unknown_write)(r, r.write.failure.error);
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
    // The mask drops the file type bits: a regular file's 0100640 is shown as 0640.
    const auto mode = static_cast<unsigned>(info.st_mode & 07777);
    printf("device %s: error: ", address);
    // The order matters. If the new key is already in place, the present permissions are the whole
    // problem, so all of them are shown. Otherwise the words are about the file an update would
    // make: an owner other than root is named first, and the mode is blamed only when root owns
    // the file.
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

// A device the pass failed at a step of reading and judging its files.
void say_failure(const char* address, const DeviceReport& r)
{
    const StepError<DeviceStep>& f = r.finding.failure;
    if (f.step == DeviceStep::DaemonCannotRead) {
        say_unreadable(address, r.finding.verdict.holds_key, r.info_status);
        return;
    }
    printf("device %s: error: ", address);
    say(kReadFailureWords, f.step);
    if (f.error != 0)
        printf(": %s", error_words(f.error));
    printf("\n");
}

void say_not_applicable(const char* address, const InfoVerdict& verdict, const SecretBuffer& content)
{
    printf("device %s: not applicable: ", address);
    if (verdict.line > 0) {
        char excerpt[kExcerptSize];
        line_excerpt({content.data(), content.size()}, verdict.line, excerpt);
        printf("line %zu `%s`: ", verdict.line, excerpt);
    }
    say(kInfoRuleWords, verdict.rule);
    printf("\n");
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

// What to do about it.
void say_remedy(const char* path, const PathComponent& c, const ComponentPlace& place)
{
    if (c.writer == OtherWriter::FuseMount || c.writer == OtherWriter::UdisksMount) {
        printf(": mount it from /etc/fstab instead, as root, with uid=0,gid=0 and no ACL options");
    } else if (c.writer == OtherWriter::LinkOwner) {
        printf(": make the link root's, or name the bond file by a path without it");
    } else if (c.role != ComponentRole::File) {
        if (c.writer == OtherWriter::AclUser || c.writer == OtherWriter::AclGroup)
            printf(": remove that entry (setfacl -x %s:%u %s) and make it writable by root only",
                   c.writer == OtherWriter::AclUser ? "user" : "group", static_cast<unsigned>(c.writer_id),
                   place.directory[0] != '\0' ? place.directory : "DIR");
        else
            printf(": make it root's and writable by root only");
    } else {
        // A new file: one who may write the old one may still hold it open.
        printf(": put a new file of root's in its place (install -o root -g root -m 0600 NEW %s), not a chmod of "
               "this one, which an open descriptor could still write",
               path);
    }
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
    const char* what = c.role == ComponentRole::File   ? "install keys"
                       : c.role == ComponentRole::Link ? "point it at another bond file and install keys"
                                                       : "put another bond file in its place and install keys";
    words_for(kWriterWords, c.writer, say_unknown_writer)(c, what);
    say_remedy(path, c, place);
    printf("\n");
    if (place.mount_decides)
        printf("bond file: its file system takes every file's owner and mode from the mount options: mount it "
               "with uid=0,gid=0,fmask=0177,dmask=0022\n");
}

// The keys are secrets: a file that passed may still show them to others.
void say_readers(const char* path, const PathComponent& file)
{
    // A warning only, as the trust check looks at who may write: mode 0640 passes the test for
    // others and is reported here, while 0600 prints nothing.
    if ((file.mode & (S_IRGRP | S_IROTH)) != 0)
        printf("bond file: %s: group or others may read it (mode %04o), so other users can read the keys: make "
               "it mode 0600\n",
               path, static_cast<unsigned>(file.mode));
}

// The read of the judgement that failed; an ACL in a layout this program
// does not know fails as EINVAL.
const char* trust_read_words(TrustRead read, int error)
{
    if (read == TrustRead::Acl && error == -EINVAL)
        return "an ACL of a layout this program does not know";
    return words_for(kTrustReadWords, read);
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
        printf("store: %s: %s: %s\n", root, words_for(kStoreParts, walk.step),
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
        printf("adapter: address still 00:00:00:00:00:00 after %u s: its set-up failed\n", kAddressWaitSeconds);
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
    return words_for(kStatusWords, status);
}

const RunListener kWords = {say_loaded, say_walk, say_adapter, say_adapter_dir, say_device};

}  // namespace tandrel::explain
