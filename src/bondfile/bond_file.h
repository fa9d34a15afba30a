// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bondfile/key_table.h"
#include "bondfile/trust.h"
#include "util/step_error.h"

namespace tandrel {

// The header's first bytes, and the values it must hold.
inline constexpr char kBondMagic[8] = {'B', 'O', 'N', 'D', 'R', 'E', 'C', '1'};
inline constexpr uint32_t kBondFormatVersion = 1;
inline constexpr uint32_t kBondSlotPayloadSize = 1000;

inline constexpr size_t kBondHeaderSize = 32;
inline constexpr size_t kBondSlotCount = 32;
inline constexpr size_t kBondSlotSize = 1008;
inline constexpr size_t kBondFileSize = kBondHeaderSize + kBondSlotCount * kBondSlotSize;
static_assert(kBondFileSize == 32288);

// The rule a bond record file breaks, checked in this order, or Valid.
enum class BondCheck {
    Valid,
    BadMagic,
    BadFormatVersion,
    BadSourceVersion,
    BadSlotCount,
    BadPayloadSize,
    ReservedNotZero,
    BadSlotId,
    PayloadInEmptySlot,
    RepeatedAddress,
    NoOccupiedSlot,
    OccupiedCountMismatch,
};

struct BondVerdict {
    BondCheck check;
    uint32_t value;         // the header field's value, for the header rules
    uint32_t slot;          // the slot that breaks a slot rule
    uint32_t earlier_slot;  // RepeatedAddress: the slot that had the address first
    uint32_t occupied_stored;
    uint32_t occupied_found;
};

// Checks a whole bond record file held in memory and fills the table with
// the keys of its eligible slots, replacing what it held. When the file is
// rejected the table is left empty.
BondVerdict validate_bond_record(std::span<const uint8_t, kBondFileSize> data, KeyTable& table);

// The step of loading that failed; None for a file loaded and accepted.
// Untrusted: someone besides root (or the user we run as) could write the
// file or put another in its place; Writers: a read that judges that
// failed (which one is in the trust finding).
enum class LoadStep { None, Open, Status, NotRegular, Untrusted, Writers, WrongSize, OutOfMemory, Read, Rejected };

struct BondLoad {
    StepError<LoadStep> failure;         // with the -errno of Open, Status, Writers and Read
    long long size;                      // WrongSize: the size found
    std::optional<BondVerdict> verdict;  // once the whole file was read: Rejected, and a file accepted
    // Untrusted: the component that others could write; from WrongSize on:
    // the file itself, trusted. Open and Writers: the read that failed.
    TrustFinding trust;

    // The load's outcome: no file at the path is nothing to install, which
    // is no failure.
    Outcome outcome() const
    {
        if (!failure.failed())
            return Outcome::Done;
        return failure.step == LoadStep::Open && failure.error == -ENOENT ? Outcome::NothingToDo : Outcome::Failed;
    }
};

// Opens the bond record file at `path`, judges who could have written it,
// then reads and validates it.
BondLoad load_bond_file(const char* path, KeyTable& table);

}  // namespace tandrel
