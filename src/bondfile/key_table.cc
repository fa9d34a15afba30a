// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "bondfile/key_table.h"

#include <string.h>

#include "util/bytes.h"

namespace tandrel {
namespace {

// Offsets from the start of a slot.
constexpr size_t kAddressOffset = 8;
constexpr size_t kAddressTailOffset = 14;
constexpr size_t kLinkKeyOffset = 24;
constexpr size_t kFlagsOffset = 44;
constexpr size_t kVendorOffset = 48;
constexpr size_t kProductOffset = 50;
constexpr size_t kMarkerOffset = 55;

constexpr uint32_t kBondedFlag = 0x2000;
constexpr uint16_t kVendorId = 0x054C;
constexpr uint16_t kProductIds[] = {0x05C4, 0x09CC};

// Key byte 0 first, high nibble before low, upper case. Written digit by
// digit so that no formatting buffer of the C library ever sees the key.
void format_link_key(const uint8_t* key, char* text)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < kLinkKeyBytes; ++k) {
        // Byte 0x9F gives '9' from the high nibble, then 'F' from the low one.
        text[2 * k] = digits[key[k] >> 4];
        text[2 * k + 1] = digits[key[k] & 0x0F];
    }
    text[kLinkKeyTextLength] = '\0';
}

}  // namespace

// The rules in the order they are judged; the first that fails is the one
// reported.
Eligibility eligibility_of(const uint8_t* slot)
{
    uint16_t product = load_le16(slot + kProductOffset);
    if ((load_le32(slot + kFlagsOffset) & kBondedFlag) == 0)
        return Eligibility::NotBonded;
    if (load_le16(slot + kVendorOffset) != kVendorId)
        return Eligibility::OtherVendor;
    if (product != kProductIds[0] && product != kProductIds[1])
        return Eligibility::OtherProduct;
    if (slot[kMarkerOffset] != kBondMarker)
        return Eligibility::OtherMarker;
    if (slot[kAddressTailOffset] != 0 || slot[kAddressTailOffset + 1] != 0)
        return Eligibility::AddressTailNotZero;
    if (is_all_zero({slot + kAddressOffset, kAddressBytes}))
        return Eligibility::ZeroAddress;
    if (is_all_zero({slot + kLinkKeyOffset, kLinkKeyBytes}))
        return Eligibility::ZeroKey;
    return Eligibility::Eligible;
}

KeyTable::KeyTable()
{
    memset(entries_, 0, sizeof entries_);
    memset(entry_slots_, 0, sizeof entry_slots_);
    memset(occupied_, 0, sizeof occupied_);
}

KeyTable::~KeyTable()
{
    wipe(entries_, sizeof entries_);
}

void KeyTable::clear()
{
    // The other arrays hold no key, so resetting the counts is enough for them.
    wipe(entries_, sizeof entries_);
    count_ = 0;
    occupied_count_ = 0;
}

std::optional<uint32_t> KeyTable::offer_slot(const uint8_t* slot, uint32_t number)
{
    if (occupied_count_ == kKeyTableEntries)
        return std::nullopt;
    OccupiedSlot& seen = occupied_[occupied_count_++];
    seen.number = static_cast<uint8_t>(number);
    memcpy(seen.address, slot + kAddressOffset, kAddressBytes);
    seen.eligibility = eligibility_of(slot);
    if (seen.eligibility != Eligibility::Eligible)
        return std::nullopt;

    KeyEntry& entry = entries_[count_];
    format_device_address(std::span<const uint8_t, kAddressBytes>(seen.address), entry.address);
    for (size_t i = 0; i < count_; ++i)
        if (strcmp(entries_[i].address, entry.address) == 0)
            return entry_slots_[i];
    format_link_key(slot + kLinkKeyOffset, entry.link_key);
    entry_slots_[count_++] = seen.number;
    return std::nullopt;
}

}  // namespace tandrel
