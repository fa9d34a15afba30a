#pragma once

#include <cstddef>
#include <cstdint>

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

// What an occupied slot of a bond record brought to the table.
enum class SlotOffer { Ignored, Added, Duplicate, Full };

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
    void clear();
    const KeyEntry& operator[](size_t i) const { return entries_[i]; }

    // Takes the slot's device if it is eligible and not yet in the table.
    // `slot` points at the start of a slot as laid out in the bond record file.
    SlotOffer offer_slot(const uint8_t* slot);

private:
    KeyEntry entries_[kKeyTableEntries];
    size_t count_ = 0;
};
static_assert(sizeof(KeyEntry[kKeyTableEntries]) == 1632);

} // namespace tandrel
