// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include <ctype.h>
#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bond_record.h"
#include "store_tree.h"
#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "bondfile/mounts.h"
#include "bondfile/trust.h"

using namespace tandrel;
using namespace tandrel::test;

namespace {

const Address kAddress = kDeviceA;

// The builder's bytes as the whole file the validator takes.
std::span<const uint8_t, kBondFileSize> record(const std::vector<uint8_t>& bytes)
{
    // The fixed-size span needs at least kBondFileSize bytes in the vector and does not own them,
    // so the vector must outlive the call that reads the span.
    return std::span<const uint8_t>(bytes).first<kBondFileSize>();
}

// Reduces the verdict to yes or no; tests that need the rule or the slot call validate_bond_record
// themselves.
bool validate(const std::vector<uint8_t>& bytes, KeyTable& table)
{
    return validate_bond_record(record(bytes), table).check == BondCheck::Valid;
}

// A valid file with one eligible device in slot 3 and an ineligible occupied slot 7.
BondRecordBuilder typical_file()
{
    BondRecordBuilder builder;
    builder.add_device(3, kAddress, key_from_seed(1));
    // Slot 7 counts as occupied but gives no entry, so this file has two occupied slots and a
    // table count of 1. Tests below rely on both numbers.
    builder.occupy(7);
    return builder;
}

// The numbers of the manual page's "source version, one of ..." sentence.
std::set<uint32_t> source_versions_in_manual()
{
    std::set<uint32_t> versions;
    const std::string text = read_file(TANDREL_MAN_PAGE);
    const size_t start = text.find("source version, one of");
    // The empty set returned here fails the caller's check on the size of the list.
    if (start == std::string::npos)
        return versions;
    const size_t end = text.find('.', start);
    uint32_t number = 0;
    bool in_number = false;
    // The closing period is part of the range, so that a number standing right before it is still
    // ended and stored: in "40 and 52." the space ends 40 and the period ends 52. With no period,
    // `end` is npos and the text's size alone bounds the loop.
    for (size_t i = start; i <= end && i < text.size(); ++i) {
        // The cast is needed because isdigit is undefined for a negative char other than EOF,
        // which a byte above 0x7F can be.
        if (isdigit(static_cast<unsigned char>(text[i]))) {
            // Builds the number digit by digit: "407" goes through 4 and 40 to 407.
            number = number * 10 + static_cast<uint32_t>(text[i] - '0');
            in_number = true;
        } else if (in_number) {
            versions.insert(number);
            number = 0;
            in_number = false;
        }
    }
    return versions;
}

// Only the mount table names the user whose server answers for a FUSE
// mount: one it does not list cannot be judged, and fails the judgement
// rather than pass; a mount of another type that it does not list says
// nothing (no user made it that way).
TEST(UserMounts, AFuseMountTheMountTableDoesNotListCannotBeJudged)
{
    const uint64_t unlisted[] = {UINT64_MAX};
    UserMount found{};
    for (bool fuse : {true, false}) {
        SCOPED_TRACE(fuse ? "FUSE" : "another type");
        const bool kind[] = {fuse};
        const StepError<TrustRead> failure = find_user_mount(unlisted, kind, 1, 0, found);
        EXPECT_EQ(failure.failed(), fuse);
        if (fuse) {
            EXPECT_EQ(failure.step, TrustRead::UnlistedFuseMount);
            EXPECT_EQ(failure.error, -ENOENT);
        }
        EXPECT_EQ(found.writer, OtherWriter::None);
    }
}

}  // namespace

TEST(BondRecord, AcceptsTypicalFile)
{
    BondRecordBuilder builder = typical_file();
    KeyTable table;
    ASSERT_TRUE(validate(builder.bytes(), table));
    ASSERT_EQ(table.count(), 1u);
    EXPECT_STREQ(table[0].address, "66:55:44:33:22:11");
    EXPECT_STREQ(table[0].link_key, key_text(key_from_seed(1)).c_str());
}

// Each rule alone rejects the file, and the verdict names it (and the slot
// where one is at fault).
TEST(BondRecord, RejectsEachBrokenRule)
{
    struct Case {
        const char* name;
        std::function<void(BondRecordBuilder&)> apply;
        BondCheck want;
        // It is 0 for a rule about the whole file and also for a fault in slot 0, so only `want`
        // tells these apart.
        uint32_t slot;
    };
    // The typical file has two occupied slots, hence 3 and 1 as the counts that are one off. A
    // repeated address is blamed on the later slot, 20, not on slot 3, which had it first, and an
    // equal key does not excuse it.
    const Case cases[] = {
        {"magic", [](auto& b) { b.set_u8(bond::kMagic + 7, '2'); }, BondCheck::BadMagic, 0},
        {"format version 2", [](auto& b) { b.set_u32(bond::kFormatVersion, 2); }, BondCheck::BadFormatVersion, 0},
        // Every other source version is tried in
        // AcceptsExactlyTheSourceVersionsTheManualListsAndNoOthers.
        {"source version 901", [](auto& b) { b.set_u32(bond::kSourceVersion, 901); }, BondCheck::BadSourceVersion, 0},
        {"slot count 31", [](auto& b) { b.set_u32(bond::kSlotCountField, 31); }, BondCheck::BadSlotCount, 0},
        {"payload size 999", [](auto& b) { b.set_u32(bond::kPayloadSize, 999); }, BondCheck::BadPayloadSize, 0},
        {"reserved word", [](auto& b) { b.set_u32(bond::kReserved, 0x100); }, BondCheck::ReservedNotZero, 0},
        {"occupied count one high", [](auto& b) { b.set_u32(bond::kOccupiedCount, 3); },
         BondCheck::OccupiedCountMismatch, 0},
        {"occupied count one low", [](auto& b) { b.set_u32(bond::kOccupiedCount, 1); },
         BondCheck::OccupiedCountMismatch, 0},
        {"slot id off by one", [](auto& b) { b.set_slot_u32(31, bond::kSlotId, 0x12200101); }, BondCheck::BadSlotId, 31},
        {"two slot ids swapped",
         [](auto& b) {
             // Both slots now hold an id that belongs to the other, and the verdict names the
             // lower one, slot 0.
             b.set_slot_u32(0, bond::kSlotId, 0x12020100);
             b.set_slot_u32(1, bond::kSlotId, 0x12010100);
         },
         BondCheck::BadSlotId, 0},
        {"empty slot, first payload byte", [](auto& b) { b.set_slot_u8(0, bond::kPayload, 1); },
         BondCheck::PayloadInEmptySlot, 0},
        {"empty slot, last payload byte", [](auto& b) { b.set_slot_u8(31, bond::kSlotSize - 1, 0x80); },
         BondCheck::PayloadInEmptySlot, 31},
        {"duplicate eligible device, other key", [](auto& b) { b.add_device(20, kAddress, key_from_seed(2)); },
         BondCheck::RepeatedAddress, 20},
        {"duplicate eligible device, same key", [](auto& b) { b.add_device(20, kAddress, key_from_seed(1)); },
         BondCheck::RepeatedAddress, 20},
    };
    // A new builder and table for each case keep one edit from reaching the next.
    for (const Case& c : cases) {
        BondRecordBuilder builder = typical_file();
        c.apply(builder);
        KeyTable table;
        const BondVerdict verdict = validate_bond_record(record(builder.bytes()), table);
        EXPECT_EQ(verdict.check, c.want) << c.name;
        EXPECT_EQ(verdict.slot, c.slot) << c.name;
        // Slot 3 holds a good device in all these files, so nothing of it may remain even when the
        // fault lies in a later slot such as 20 or 31.
        EXPECT_EQ(table.count(), 0u) << c.name;
    }
}

// What a rejection reports besides its rule: the value found, the two slots
// of a repeated address, both occupied counts.
TEST(BondRecord, RejectionCarriesWhatWasFound)
{
    KeyTable table;
    BondRecordBuilder version = typical_file();
    version.set_u32(bond::kSourceVersion, 1401);
    EXPECT_EQ(validate_bond_record(record(version.bytes()), table).value, 1401u);

    BondRecordBuilder repeated = typical_file();
    repeated.add_device(20, kAddress, key_from_seed(2));
    const BondVerdict twice = validate_bond_record(record(repeated.bytes()), table);
    EXPECT_EQ(twice.earlier_slot, 3u);
    EXPECT_EQ(twice.slot, 20u);

    BondRecordBuilder count = typical_file();
    // The header claims 5 while only slots 3 and 7 are occupied, so the verdict has to carry both
    // 5 and 2.
    count.set_u32(bond::kOccupiedCount, 5);
    const BondVerdict counts = validate_bond_record(record(count.bytes()), table);
    EXPECT_EQ(counts.occupied_stored, 5u);
    EXPECT_EQ(counts.occupied_found, 2u);

    // A file without an occupied slot is rejected, unlike one whose occupied slots are all
    // ineligible, which is valid and gives no entries.
    BondRecordBuilder none;
    EXPECT_EQ(validate_bond_record(record(none.bytes()), table).check, BondCheck::NoOccupiedSlot);
}

// The loader judges the file's type and size before it reads a byte, and
// names the step that stopped it; only a file of the right size is
// validated.
TEST(BondLoad, StopsAtTheStepThatRefusesTheFile)
{
    TempDir dir;
    const std::string path = dir / "bond";
    const BondRecordBuilder valid = typical_file();
    valid.write_to(dir / "target");
    struct Case {
        const char* name;
        std::function<void()> make;
        LoadStep step;
        int error;       // -errno, as the load reports it
        long long size;  // WrongSize: the size found
    };
    const Case cases[] = {
        {"absent", [] {}, LoadStep::Open, -ENOENT, 0},
        {"a symbolic link", [&] { ASSERT_EQ(symlink("target", path.c_str()), 0); }, LoadStep::Open, -ELOOP, 0},
        {"a directory", [&] { make_dirs(path); }, LoadStep::NotRegular, 0, 0},
        {"empty", [&] { write_file(path, ""); }, LoadStep::WrongSize, 0, 0},
        {"one byte short", [&] { write_file(path, std::string(bond::kFileSize - 1, '\0')); },
         LoadStep::WrongSize, 0, bond::kFileSize - 1},
        {"one byte long", [&] { write_file(path, std::string(bond::kFileSize + 1, '\0')); },
         LoadStep::WrongSize, 0, bond::kFileSize + 1},
        {"rejected", [&] { BondRecordBuilder(valid).set_u32(bond::kReserved, 1).write_to(path); },
         LoadStep::Rejected, 0, 0},
        {"accepted", [&] { valid.write_to(path); }, LoadStep::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        c.make();
        KeyTable table;
        const BondLoad load = load_bond_file(path.c_str(), table);
        EXPECT_EQ(load.failure.step, c.step);
        EXPECT_EQ(load.failure.error, c.error);
        // Only an absent file is nothing to do; every other failure fails.
        const Outcome want = c.step == LoadStep::None ? Outcome::Done
                             : c.error == -ENOENT     ? Outcome::NothingToDo
                                                      : Outcome::Failed;
        EXPECT_EQ(load.outcome(), want);
        if (c.step == LoadStep::WrongSize) {
            EXPECT_EQ(load.size, c.size);
        }
        EXPECT_EQ(table.count(), c.step == LoadStep::None ? 1u : 0u);
    }
}

// The accepted source versions are the ones the manual page lists, and no
// others: every 16-bit value is tried, and values that differ from an
// accepted one only in the upper half are refused.
TEST(BondRecord, AcceptsExactlyTheSourceVersionsTheManualListsAndNoOthers)
{
    const std::set<uint32_t> listed = source_versions_in_manual();
    // Stops the test here, since comparing with a list read only in part would report differences
    // that say nothing about the validator.
    ASSERT_EQ(listed.size(), 26u) << "the manual page's list was not found whole";
    BondRecordBuilder builder = typical_file();
    std::set<uint32_t> accepted;
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop; a uint16_t
    // would wrap to 0 and run on.
    for (uint32_t version = 0; version <= 0xFFFF; ++version) {
        builder.set_u32(bond::kSourceVersion, version);
        KeyTable table;
        if (validate(builder.bytes(), table))
            accepted.insert(version);
    }
    EXPECT_EQ(accepted, listed);
    for (uint32_t version : listed) {
        for (uint32_t upper : {0x10000u, 0x1000000u, 0x80000000u}) {
            // The low 16 bits stay as listed while bit 16, 24 or 31 is added, so a validator that
            // compared only the lower half would accept these values and fail here.
            builder.set_u32(bond::kSourceVersion, version | upper);
            KeyTable table;
            EXPECT_FALSE(validate(builder.bytes(), table)) << (version | upper);
        }
    }
}

// An empty slot is judged by its status alone: anything but 0 is empty.
TEST(BondRecord, AnyNonZeroStatusMarksAnEmptySlot)
{
    BondRecordBuilder builder = typical_file();
    // Slot 9 holds no device. Were this status read as occupied, the file would have three
    // occupied slots against a stored count of 2 and be rejected.
    builder.set_slot_u32(9, bond::kSlotStatus, 0xFFFFFFFF);
    KeyTable table;
    EXPECT_TRUE(validate(builder.bytes(), table));
}

TEST(KeyTable, EachEligibilityRuleAloneExcludesTheSlot)
{
    struct Case {
        const char* name;
        std::function<void(BondRecordBuilder&)> apply;
        Eligibility want;
    };
    // Each edit spoils one property of slot 3, which is eligible without it, so the reason found
    // can only come from that rule. The flags case sets all bits but 13 (0x2000), which shows that
    // no other bit can stand in for it.
    const Case cases[] = {
        {"flags without bit 13", [](auto& b) { b.set_slot_u32(3, bond::kFlags, ~0x2000u); }, Eligibility::NotBonded},
        {"vendor 0x054D", [](auto& b) { b.set_slot_u16(3, bond::kVendor, 0x054D); }, Eligibility::OtherVendor},
        {"product 0x05C5", [](auto& b) { b.set_slot_u16(3, bond::kProduct, 0x05C5); }, Eligibility::OtherProduct},
        {"marker 3", [](auto& b) { b.set_slot_u8(3, bond::kMarker, 3); }, Eligibility::OtherMarker},
        {"address tail byte 14", [](auto& b) { b.set_slot_u8(3, bond::kAddressTail, 1); },
         Eligibility::AddressTailNotZero},
        {"address tail byte 15", [](auto& b) { b.set_slot_u8(3, bond::kAddressTail + 1, 1); },
         Eligibility::AddressTailNotZero},
        {"all-zero address",
         [](auto& b) {
             for (size_t i = 0; i < 6; ++i)
                 b.set_slot_u8(3, bond::kAddress + i, 0);
         },
         Eligibility::ZeroAddress},
        {"all-zero key",
         [](auto& b) {
             for (size_t i = 0; i < 16; ++i)
                 b.set_slot_u8(3, bond::kLinkKey + i, 0);
         },
         Eligibility::ZeroKey},
    };
    for (const Case& c : cases) {
        BondRecordBuilder builder = typical_file();
        c.apply(builder);
        KeyTable table;
        EXPECT_TRUE(validate(builder.bytes(), table)) << c.name << ": an ineligible slot is no error";
        EXPECT_EQ(table.count(), 0u) << c.name;
        // Both occupied slots are kept, with the rule each one fails.
        ASSERT_EQ(table.occupied_count(), 2u) << c.name;
        // Occupied slots are listed in slot order, so index 0 is slot 3 and index 1 is slot 7. The
        // ASSERT before this makes sure that both exist before they are read.
        EXPECT_EQ(table.occupied(0).number, 3u) << c.name;
        EXPECT_EQ(table.occupied(0).eligibility, c.want) << c.name;
        EXPECT_EQ(table.occupied(1).number, 7u) << c.name;
    }
}

TEST(KeyTable, AcceptsBothProductsAndOtherFlagBits)
{
    BondRecordBuilder builder;
    // The three addresses differ because a repeated one would reject the file.
    builder.add_device(0, {1, 0, 0, 0, 0, 0}, key_from_seed(1));
    builder.add_device(1, {2, 0, 0, 0, 0, 0}, key_from_seed(2)).set_slot_u16(1, bond::kProduct, 0x09CC);
    // Bit 13 is set here along with all the others, so extra flags must not exclude a slot.
    builder.add_device(2, {3, 0, 0, 0, 0, 0}, key_from_seed(3)).set_slot_u32(2, bond::kFlags, 0xFFFFFFFF);
    KeyTable table;
    ASSERT_TRUE(validate(builder.bytes(), table));
    EXPECT_EQ(table.count(), 3u);
}

TEST(KeyTable, EntriesFollowSlotOrderInTextForm)
{
    BondRecordBuilder builder;
    LinkKey counting;
    // Sixteen different bytes, 0 to 15, make a swapped byte or a lost leading zero visible in the
    // key's text.
    for (size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<uint8_t>(i);
    // Slot 30 is filled before slot 4, yet it must come second in the table: the order is that of
    // the slots, not of the calls.
    builder.add_device(30, {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, key_from_seed(9));
    builder.add_device(4, kAddress, counting);
    KeyTable table;
    ASSERT_TRUE(validate(builder.bytes(), table));
    ASSERT_EQ(table.count(), 2u);
    EXPECT_STREQ(table[0].address, "66:55:44:33:22:11");
    // Unlike the address, the key is written in the order of its bytes: byte 0 gives the leading
    // "00" and byte 15 the final "0F".
    EXPECT_STREQ(table[0].link_key, "000102030405060708090A0B0C0D0E0F");
    EXPECT_STREQ(table[1].address, "01:23:45:67:89:AB");
    EXPECT_STREQ(table[1].link_key, "9192939495969798999A9B9C9D9E9FA0");
}

// An occupied-but-ineligible duplicate is not a duplicate: only entries count.
TEST(KeyTable, IneligibleSlotWithTheSameAddressIsNoDuplicate)
{
    BondRecordBuilder builder;
    builder.add_device(0, kAddress, key_from_seed(1));
    // The changed marker alone makes slot 1 ineligible. With it left as add_device sets it, the
    // shared address would reject the file as a repeat.
    builder.add_device(1, kAddress, key_from_seed(2)).set_slot_u8(1, bond::kMarker, 0);
    KeyTable table;
    EXPECT_TRUE(validate(builder.bytes(), table));
    EXPECT_EQ(table.count(), 1u);
}

// A bond record with an eligible device in every slot.
BondRecordBuilder full_file(uint8_t first_byte)
{
    BondRecordBuilder builder;
    // The first byte tells files apart and the second, slot + 1, tells slots apart, so no address
    // repeats within a file and none is all zero: slot 0 of full_file(2) is 02 01 00 00 00 00.
    for (size_t slot = 0; slot < bond::kSlotCount; ++slot)
        builder.add_device(slot, {first_byte, static_cast<uint8_t>(slot + 1), 0, 0, 0, 0},
                           key_from_seed(static_cast<uint8_t>(slot)));
    return builder;
}

// One table may check several files in turn: each file replaces what the
// last one left, and a rejected file leaves nothing to be used by mistake.
TEST(KeyTable, ReusedForSeveralFilesNeverOverflowsNorKeepsARejectedFile)
{
    KeyTable table;
    ASSERT_TRUE(validate(full_file(1).bytes(), table));
    ASSERT_EQ(table.count(), bond::kSlotCount);
    // The table is already full, so this file fits only if validation drops the first file's
    // entries.
    ASSERT_TRUE(validate(full_file(2).bytes(), table));
    EXPECT_EQ(table.count(), bond::kSlotCount);
    // The last pair is 02, the second file's first byte, so this entry is not a leftover of the
    // first file, which would end in 01.
    EXPECT_STREQ(table[0].address, "00:00:00:00:01:02");

    BondRecordBuilder rejected = full_file(3);
    rejected.set_u32(bond::kReserved, 1);
    EXPECT_FALSE(validate(rejected.bytes(), table));
    // The entries of the second file must be gone too, although this one was rejected for its
    // header and not for a slot.
    EXPECT_EQ(table.count(), 0u);

    BondRecordBuilder duplicate_late = full_file(4);
    // Slot 31 takes the address of slot 0, whose second byte is 0 + 1, so the clash shows only at
    // the last slot, after 31 good ones.
    duplicate_late.add_device(31, {4, 1, 0, 0, 0, 0}, key_from_seed(1));
    EXPECT_FALSE(validate(duplicate_late.bytes(), table));
    EXPECT_EQ(table.count(), 0u) << "the 31 entries before the duplicate must not stay";
}

TEST(KeyTable, AFullTableRefusesAnotherSlot)
{
    BondRecordBuilder builder = full_file(1);
    KeyTable table;
    for (size_t slot = 0; slot < bond::kSlotCount; ++slot) {
        ASSERT_FALSE(table.offer_slot(builder.bytes().data() + BondRecordBuilder::slot_offset(slot),
                                      static_cast<uint32_t>(slot)));
        ASSERT_EQ(table.count(), slot + 1);
    }
    BondRecordBuilder other = full_file(2);
    EXPECT_FALSE(table.offer_slot(other.bytes().data() + BondRecordBuilder::slot_offset(0), 0));
    EXPECT_EQ(table.count(), bond::kSlotCount);
    EXPECT_EQ(table.occupied_count(), bond::kSlotCount);
    EXPECT_STREQ(table[0].address, "00:00:00:00:01:01") << "the table's first entry stays as it was";
}

// The access ACL's layout as the kernel hands it over: a layout this
// program does not know refuses the file, since it cannot tell who may
// write it; the kernel itself never hands these over, so only this table
// shows them.
TEST(AccessAcl, AnUnknownLayoutIsAnErrorAndEntriesCountAfterTheMask)
{
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    auto acl = [](uint32_t version, std::initializer_list<Entry> entries) {
        std::vector<uint8_t> v;
        auto put = [&v](uint32_t x, int n) {
            for (int i = 0; i < n; ++i)
                v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        };
        put(version, 4);
        for (const Entry& e : entries) {
            put(e.tag, 2);
            put(e.perm, 2);
            put(e.id, 4);
        }
        return v;
    };
    const uid_t user = 1000;
    auto judged = [&](const std::vector<uint8_t>& bytes, size_t size, PathComponent& c) {
        c = {OtherWriter::None, ComponentRole::File, 0, 0, 0, 0660, 0};
        return judge_acl(bytes.data(), size, user, c);
    };
    auto judged_whole = [&](const std::vector<uint8_t>& bytes, PathComponent& c) {
        return judged(bytes, bytes.size(), c);
    };
    const std::vector<uint8_t> named = acl(2, {{1, 6, 0}, {2, 6, 1001}, {4, 0, 0}, {0x10, 6, 0}, {0x20, 0, 0}});
    PathComponent c;
    EXPECT_EQ(judged_whole(named, c), 0);
    EXPECT_EQ(c.writer, OtherWriter::AclUser);
    EXPECT_EQ(c.writer_id, 1001u);

    // The running user, root, and the mask taking the write away.
    EXPECT_EQ(judged_whole(acl(2, {{1, 6, 0}, {2, 6, user}, {2, 6, 0}, {4, 0, 0}, {0x10, 6, 0}, {0x20, 0, 0}}), c), 0);
    EXPECT_TRUE(c.trusted());
    EXPECT_EQ(judged_whole(acl(2, {{1, 6, 0}, {8, 6, 1001}, {4, 0, 0}, {0x10, 4, 0}, {0x20, 0, 0}}), c), 0);
    EXPECT_TRUE(c.trusted());
    // Ids a user namespace does not map are never the running user.
    for (uint32_t unmapped : {65534u, 0xFFFFFFFFu}) {
        EXPECT_EQ(judged_whole(acl(2, {{1, 6, 0}, {2, 6, unmapped}, {4, 0, 0}, {0x10, 6, 0}, {0x20, 0, 0}}), c), 0);
        EXPECT_EQ(c.writer, OtherWriter::AclUser);
        EXPECT_EQ(c.writer_id, unmapped);
    }

    EXPECT_EQ(judged(acl(1, {{1, 6, 0}}), 12, c), -EINVAL) << "another version";
    EXPECT_EQ(judged(named, named.size() - 1, c), -EINVAL) << "a length between entries";
    EXPECT_EQ(judged(named, 3, c), -EINVAL) << "shorter than its header";
    EXPECT_EQ(judged(acl(2, {{1, 6, 0}, {0x40, 6, 0}}), 20, c), -EINVAL) << "an unknown tag";
}
