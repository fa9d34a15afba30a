// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "bond_input.h"

#include "bond_record.h"

namespace tandrel::fuzz {

using namespace tandrel::test;

namespace {

Address address_for(uint8_t n)
{
    return {static_cast<uint8_t>(0x10 + n), 0x22, 0x33, 0x44, 0x55, 0x66};
}

BondRecordBuilder base_builder(BondBase base)
{
    BondRecordBuilder builder;
    switch (base) {
    case BondBase::OneDevice:
        builder.add_device(0, address_for(0), key_from_seed(0));
        break;
    case BondBase::SeveralDevices:
        builder.add_device(0, address_for(0), key_from_seed(0));
        builder.add_device(7, address_for(7), key_from_seed(7));
        builder.set_slot_u16(7, bond::kProduct, 0x09CC);
        builder.add_device(31, address_for(31), key_from_seed(31));
        builder.occupy(3);
        break;
    case BondBase::FullTable:
        for (uint8_t i = 0; i < bond::kSlotCount; ++i)
            builder.add_device(i, address_for(i), key_from_seed(i));
        break;
    case BondBase::NoEligible:
        builder.occupy(3);
        break;
    }
    return builder;
}

}  // namespace

std::vector<uint8_t> base_file(BondBase base)
{
    return base_builder(base).bytes();
}

std::vector<uint8_t> build_from_patches(const uint8_t* data, size_t size)
{
    if (size == 0)
        return base_file(BondBase::OneDevice);
    // The mask leaves 0 to 3, so every first byte names one of the four bases.
    BondRecordBuilder builder = base_builder(static_cast<BondBase>(data[0] & 3));
    std::vector<uint8_t>& file = builder.bytes();
    for (size_t at = 1; at + kPatchSize <= size; at += kPatchSize) {
        const uint8_t* patch = data + at;
        uint8_t place = static_cast<uint8_t>(patch[0] % (kHeaderPlace + 1));
        // Both bytes of a patch must fit: header offsets stop at 30, so the second lands on 31 at
        // most. For example, place 40 gives slot 7, while 65 gives 32, the header.
        size_t offset = place == kHeaderPlace ? patch[1] % (bond::kHeaderSize - 1)
                                              : BondRecordBuilder::slot_offset(place) + patch[1];
        file[offset] = patch[2];
        file[offset + 1] = patch[3];
    }
    // Recounting also replaces any count that a header patch wrote.
    if (data[0] & kRecountFlag)
        builder.update_occupied_count();
    return file;
}

void append_patch(std::vector<uint8_t>& input, uint8_t place, uint8_t offset, uint8_t v0, uint8_t v1)
{
    input.insert(input.end(), {place, offset, v0, v1});
}

}  // namespace tandrel::fuzz
