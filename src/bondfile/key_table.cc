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
constexpr uint8_t kMarker = 2;

bool is_eligible(const uint8_t* slot)
{
    uint16_t product = load_le16(slot + kProductOffset);
    return (load_le32(slot + kFlagsOffset) & kBondedFlag) != 0 &&
           load_le16(slot + kVendorOffset) == kVendorId &&
           (product == kProductIds[0] || product == kProductIds[1]) &&
           slot[kMarkerOffset] == kMarker && slot[kAddressTailOffset] == 0 &&
           slot[kAddressTailOffset + 1] == 0 && !is_all_zero({slot + kAddressOffset, kAddressBytes}) &&
           !is_all_zero({slot + kLinkKeyOffset, kLinkKeyBytes});
}

// Key byte 0 first, high nibble before low, upper case. Written digit by
// digit so that no formatting buffer of the C library ever sees the key.
void format_link_key(const uint8_t* key, char* text)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < kLinkKeyBytes; ++k) {
        text[2 * k] = digits[key[k] >> 4];
        text[2 * k + 1] = digits[key[k] & 0x0F];
    }
    text[kLinkKeyTextLength] = '\0';
}

} // namespace

KeyTable::KeyTable()
{
    memset(entries_, 0, sizeof entries_);
}

KeyTable::~KeyTable()
{
    wipe(entries_, sizeof entries_);
}

void KeyTable::clear()
{
    wipe(entries_, sizeof entries_);
    count_ = 0;
}

SlotOffer KeyTable::offer_slot(const uint8_t* slot)
{
    if (!is_eligible(slot))
        return SlotOffer::Ignored;
    if (count_ == kKeyTableEntries)
        return SlotOffer::Full;
    KeyEntry& entry = entries_[count_];
    format_device_address(std::span<const uint8_t, kAddressBytes>(slot + kAddressOffset, kAddressBytes),
                          entry.address);
    for (size_t i = 0; i < count_; ++i)
        if (strcmp(entries_[i].address, entry.address) == 0)
            return SlotOffer::Duplicate;
    format_link_key(slot + kLinkKeyOffset, entry.link_key);
    ++count_;
    return SlotOffer::Added;
}

} // namespace tandrel
