// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "bondfile/bond_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/bytes.h"
#include "util/io.h"
#include "util/open_flags.h"
#include "util/secret_buffer.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

constexpr uint32_t kSourceVersions[] = {900,  903,  904,  950,  951,  960,  1000, 1001, 1050, 1070, 1071, 1100, 1102,
                                        1150, 1152, 1200, 1202, 1250, 1252, 1300, 1302, 1304, 1350, 1352, 1400, 1402};
static_assert(sizeof kSourceVersions / sizeof kSourceVersions[0] == 26);
static_assert(kBondSlotSize == 8 + kBondSlotPayloadSize);

// Header offsets.
constexpr size_t kFormatVersionOffset = 8;
constexpr size_t kSourceVersionOffset = 12;
constexpr size_t kSlotCountOffset = 16;
constexpr size_t kPayloadSizeOffset = 20;
constexpr size_t kOccupiedCountOffset = 24;
constexpr size_t kReservedOffset = 28;

// Slot offsets.
constexpr size_t kSlotIdOffset = 0;
constexpr size_t kSlotStatusOffset = 4;
constexpr size_t kSlotPayloadOffset = 8;
constexpr uint32_t kFirstSlotId = 0x12010100;
constexpr uint32_t kSlotIdStep = 0x10000;
constexpr uint32_t kSlotOccupied = 0;

bool is_accepted_source_version(uint32_t version)
{
    for (uint32_t accepted : kSourceVersions)
        if (version == accepted)
            return true;
    return false;
}

BondVerdict make_verdict(BondCheck check, uint32_t value = 0, uint32_t slot = 0)
{
    return {check, value, slot, 0, 0, 0};
}

BondVerdict check_header(const uint8_t* header)
{
    if (memcmp(header, kBondMagic, sizeof kBondMagic) != 0)
        return make_verdict(BondCheck::BadMagic);
    if (uint32_t v = load_le32(header + kFormatVersionOffset); v != kBondFormatVersion)
        return make_verdict(BondCheck::BadFormatVersion, v);
    if (uint32_t v = load_le32(header + kSourceVersionOffset); !is_accepted_source_version(v))
        return make_verdict(BondCheck::BadSourceVersion, v);
    if (uint32_t v = load_le32(header + kSlotCountOffset); v != kBondSlotCount)
        return make_verdict(BondCheck::BadSlotCount, v);
    if (uint32_t v = load_le32(header + kPayloadSizeOffset); v != kBondSlotPayloadSize)
        return make_verdict(BondCheck::BadPayloadSize, v);
    if (uint32_t v = load_le32(header + kReservedOffset); v != 0)
        return make_verdict(BondCheck::ReservedNotZero, v);
    return make_verdict(BondCheck::Valid);
}

// The table is cleared before the slots are offered and has room for every
// slot, so it is never full here.
static_assert(kKeyTableEntries >= kBondSlotCount);

// Walks the slots in order, offering each occupied one to the table, then
// checks the header's count of occupied slots.
BondVerdict check_slots(const uint8_t* data, KeyTable& table)
{
    uint32_t occupied = 0;
    for (uint32_t i = 0; i < kBondSlotCount; ++i) {
        const uint8_t* slot = data + kBondHeaderSize + i * kBondSlotSize;
        if (load_le32(slot + kSlotIdOffset) != kFirstSlotId + i * kSlotIdStep)
            return make_verdict(BondCheck::BadSlotId, 0, i);
        if (load_le32(slot + kSlotStatusOffset) != kSlotOccupied) {
            if (!is_all_zero({slot + kSlotPayloadOffset, kBondSlotPayloadSize}))
                return make_verdict(BondCheck::PayloadInEmptySlot, 0, i);
            continue;
        }
        ++occupied;
        if (const std::optional<uint32_t> earlier = table.offer_slot(slot, i))
            return {BondCheck::RepeatedAddress, 0, i, *earlier, 0, 0};
    }
    BondVerdict verdict{BondCheck::Valid, 0, 0, 0, load_le32(data + kOccupiedCountOffset), occupied};
    if (occupied == 0)
        verdict.check = BondCheck::NoOccupiedSlot;
    else if (occupied != verdict.occupied_stored)
        verdict.check = BondCheck::OccupiedCountMismatch;
    return verdict;
}

BondVerdict check_record(const uint8_t* data, KeyTable& table)
{
    BondVerdict header = check_header(data);
    if (header.check != BondCheck::Valid)
        return header;
    return check_slots(data, table);
}

// A failed read of the judgement: the opening of the path is the open's,
// the others the judgement's.
StepError<LoadStep> trust_failure(const TrustFinding& trust, int error)
{
    return {trust.failure.step == TrustRead::PathOpen ? LoadStep::Open : LoadStep::Writers, error};
}

// Reads the whole file once its type, its writers and its size are right.
void read_bond_file(int dir, int fd, TrustWalk& walk, SecretBuffer& buffer, BondLoad& load)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        load.failure = failed_call(LoadStep::Status);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        load.failure = refused(LoadStep::NotRegular);
        return;
    }
    if (int r = walk.judge_file(dir, fd, st); r < 0) {
        load.failure = trust_failure(load.trust, r);
        return;
    }
    if (walk.refused()) {
        load.failure = refused(LoadStep::Untrusted);
        return;
    }
    load.size = st.st_size;
    if (st.st_size != static_cast<off_t>(kBondFileSize))
        load.failure = refused(LoadStep::WrongSize);
    else if (int r = read_all(fd, buffer.data(), buffer.size()); r < 0)
        load.failure = step_result(LoadStep::Read, r);
}

}  // namespace

BondVerdict validate_bond_record(std::span<const uint8_t, kBondFileSize> data, KeyTable& table)
{
    // Entries left from an earlier file would otherwise make the same device look like a duplicate
    // in this one.
    table.clear();
    BondVerdict verdict = check_record(data.data(), table);
    if (verdict.check != BondCheck::Valid)
        table.clear();
    return verdict;
}

BondLoad load_bond_file(const char* path, KeyTable& table)
{
    BondLoad load{};
    load.failure = no_failure<LoadStep>();
    TrustWalk walk(geteuid(), load.trust);
    UniqueFd dir;
    const char* name = nullptr;
    if (int r = walk.open_holding_dir(path, dir, name); r < 0) {
        load.failure = trust_failure(load.trust, r);
        return load;
    }
    // A missing file is nothing to do, whoever may write the path.
    UniqueFd fd(openat(dir.get(), name, kReadOnlyNonBlockingFlags));
    if (!fd) {
        load.failure = failed_call(LoadStep::Open);
        return load;
    }
    if (walk.refused()) {
        load.failure = refused(LoadStep::Untrusted);
        return load;
    }
    SecretBuffer buffer(kBondFileSize);
    if (!buffer) {
        load.failure = refused(LoadStep::OutOfMemory);
        return load;
    }
    read_bond_file(dir.get(), fd.get(), walk, buffer, load);
    if (!load.failure.failed()) {
        const std::span<const uint8_t, kBondFileSize> record(buffer.data(), kBondFileSize);
        load.verdict = validate_bond_record(record, table);
        if (load.verdict->check != BondCheck::Valid)
            load.failure = refused(LoadStep::Rejected);
    }
    return load;
}

}  // namespace tandrel
