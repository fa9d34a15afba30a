// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// Fuzzes the bond record loader's validation and key table building.
//
// Every input is tried twice: once exactly as it came, which is what the
// program does with a file's bytes (when it has the 32288 bytes that the
// loader lets through; the seed corpus holds such files), and once read as
// a recipe of patches to a valid file (see bond_input.h), which is where
// most of the slot and table logic is reached.
//
// When a file is accepted, the table must hold exactly the eligible devices
// of the occupied slots, in slot order, as well-formed texts and without two
// equal addresses. That is checked against this file's own reading of the
// format, built on the test fixtures' field offsets rather than the loader's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bond_input.h"
#include "bond_record.h"
#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"

using namespace tandrel::test;

namespace {

[[noreturn]] void fail(const char* what, size_t entry)
{
    std::fprintf(stderr, "bond record invariant broken: %s (entry %zu)\n", what, entry);
    std::abort();
}

uint32_t u32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool upper_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool is_address_text(const char* text)
{
    if (std::strlen(text) != 17)
        return false;
    for (size_t i = 0; i < 17; ++i)
        if (i % 3 == 2 ? text[i] != ':' : !upper_hex(text[i]))
            return false;
    return true;
}

bool is_key_text(const char* text)
{
    if (std::strlen(text) != 32)
        return false;
    for (size_t i = 0; i < 32; ++i)
        if (!upper_hex(text[i]))
            return false;
    return true;
}

bool all_zero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// A device the table must hold: an occupied slot whose device is bonded, of
// the expected vendor and one of the two products, with the marker, a plain
// six-byte address, and a key that is not all zero.
bool is_eligible_slot(const uint8_t* slot)
{
    uint16_t product = u16(slot + bond::kProduct);
    return u32(slot + bond::kSlotStatus) == 0 && (u32(slot + bond::kFlags) & 0x2000) != 0 &&
           u16(slot + bond::kVendor) == 0x054C && (product == 0x05C4 || product == 0x09CC) &&
           slot[bond::kMarker] == 2 && slot[bond::kAddressTail] == 0 && slot[bond::kAddressTail + 1] == 0 &&
           !all_zero(slot + bond::kAddress, 6) && !all_zero(slot + bond::kLinkKey, 16);
}

void check_accepted(const uint8_t* file, const tandrel::KeyTable& table)
{
    if (std::memcmp(file + bond::kMagic, "BONDREC1", 8) != 0)
        fail("accepted without the magic", 0);
    uint32_t occupied = 0;
    std::vector<std::pair<std::string, std::string>> expected;
    for (size_t i = 0; i < bond::kSlotCount; ++i) {
        const uint8_t* slot = file + BondRecordBuilder::slot_offset(i);
        if (u32(slot + bond::kSlotId) != 0x12010100 + i * 0x10000)
            fail("accepted with a wrong slot id", i);
        if (u32(slot + bond::kSlotStatus) != 0) {
            if (!all_zero(slot + bond::kPayload, bond::kSlotSize - bond::kPayload))
                fail("accepted a free slot with a payload", i);
            continue;
        }
        ++occupied;
        if (!is_eligible_slot(slot))
            continue;
        Address address;
        LinkKey key;
        std::memcpy(address.data(), slot + bond::kAddress, address.size());
        std::memcpy(key.data(), slot + bond::kLinkKey, key.size());
        expected.emplace_back(address_text(address), key_text(key));
    }
    if (occupied == 0 || occupied != u32(file + bond::kOccupiedCount))
        fail("accepted with a wrong occupied count", occupied);
    if (table.occupied_count() != occupied)
        fail("the table lists another number of occupied slots", table.occupied_count());
    for (size_t i = 0; i < table.occupied_count(); ++i) {
        const tandrel::OccupiedSlot& seen = table.occupied(i);
        const uint8_t* slot = file + BondRecordBuilder::slot_offset(seen.number);
        if ((seen.eligibility == tandrel::Eligibility::Eligible) != is_eligible_slot(slot))
            fail("an occupied slot's eligibility differs", seen.number);
    }
    if (table.count() > tandrel::kKeyTableEntries)
        fail("table holds more than 32 entries", table.count());
    if (table.count() != expected.size())
        fail("table size differs from the eligible slots", table.count());
    for (size_t i = 0; i < table.count(); ++i) {
        const tandrel::KeyEntry& entry = table[i];
        if (!is_address_text(entry.address))
            fail("malformed address text", i);
        if (!is_key_text(entry.link_key))
            fail("malformed key text", i);
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(table[j].address, entry.address) == 0)
                fail("two entries with one address", i);
        if (expected[i].first != entry.address || expected[i].second != entry.link_key)
            fail("entry is not the next eligible slot's device", i);
    }
}

// One table serves every file of an input, as it would a caller that checks
// several files in turn: what one file left must never count for the next.
void try_file(const uint8_t* data, size_t size, tandrel::KeyTable& table)
{
    if (size != tandrel::kBondFileSize)
        return;
    const std::span<const uint8_t, tandrel::kBondFileSize> file(data, size);
    if (tandrel::validate_bond_record(file, table).check == tandrel::BondCheck::Valid)
        check_accepted(data, table);
    else if (table.count() != 0)
        fail("a rejected file left entries in the table", table.count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tandrel::KeyTable table;
    try_file(data, size, table);
    std::vector<uint8_t> patched = tandrel::fuzz::build_from_patches(data, size);
    try_file(patched.data(), patched.size(), table);
    return 0;
}
