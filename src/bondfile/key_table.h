// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "util/address.h"

namespace tandrel {

inline constexpr size_t kKeyTableEntries = 32;
inline constexpr size_t kLinkKeyBytes = 16;
inline constexpr size_t kLinkKeyTextLength = 2 * kLinkKeyBytes;

// One device whose key is to be installed, as the two texts the store uses.
struct KeyEntry {
    char address[kAddressTextSize];
    char link_key[kLinkKeyTextLength + 1];
};
static_assert(sizeof(KeyEntry) == 51);

// The byte an eligible slot carries at its marker's place.
inline constexpr uint8_t kBondMarker = 2;

// Whether an occupied slot's device may have its key installed, or the first
// rule that rules it out.
enum class Eligibility {
    Eligible,
    NotBonded,
    OtherVendor,
    OtherProduct,
    OtherMarker,
    AddressTailNotZero,
    ZeroAddress,
    ZeroKey,
};

// `slot` points at the start of a slot as laid out in the bond record file.
Eligibility eligibility_of(const uint8_t* slot);

// What the table keeps of every occupied slot offered to it, eligible or not:
// no key material, only what tells the slots apart.
struct OccupiedSlot {
    uint8_t number;
    uint8_t address[kAddressBytes];
    Eligibility eligibility;
};

// One entry per slot of a bond record file; a slot offered to a full table
// is refused, so no caller can make it overflow. It holds key material, so
// it is wiped when it is cleared or goes out of scope, and never copied.
class KeyTable {
public:
    KeyTable();
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;
    ~KeyTable();

    size_t count() const { return count_; }
    const KeyEntry& operator[](size_t i) const { return entries_[i]; }
    void clear();

    size_t occupied_count() const { return occupied_count_; }
    const OccupiedSlot& occupied(size_t i) const { return occupied_[i]; }

    // Takes the device of occupied slot `number` if it is eligible and not
    // yet in the table, and keeps what tells the slot apart; a full table
    // takes nothing. An eligible device already in the table is not taken
    // again: the slot whose entry has its address is returned.
    std::optional<uint32_t> offer_slot(const uint8_t* slot, uint32_t number);

private:
    KeyEntry entries_[kKeyTableEntries];
    uint8_t entry_slots_[kKeyTableEntries];
    size_t count_ = 0;
    OccupiedSlot occupied_[kKeyTableEntries];
    size_t occupied_count_ = 0;
};
static_assert(sizeof(KeyEntry[kKeyTableEntries]) == 1632);

}  // namespace tandrel
