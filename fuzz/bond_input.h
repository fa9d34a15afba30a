// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// How the bond record fuzzer reads an input besides passing it on as it is.
//
// A bond record file must be exactly 32288 bytes long, with a magic, fixed
// header values and 32 numbered slots, before any slot content is looked at.
// Random bytes almost never get that far, so a short input is read as a
// recipe instead: a valid file from the test fixtures plus a list of small
// overwrites. That keeps most executions inside the slot and table logic
// while still reaching every field the loader checks.
//
//   byte 0        bits 0-1 pick the base file (see BondBase), bit 2 asks for
//                 the header's occupied count to be made true again after
//                 the patches, so that occupying or freeing a slot is not
//                 rejected for the count alone.
//   then 4 bytes  per patch: PLACE OFFSET V0 V1. PLACE % 33 picks slot 0..31,
//                 or the header for 32; V0 V1 are written at OFFSET in the
//                 slot (0..255, which covers every slot field and the start
//                 of the payload) or at OFFSET % 31 in the header.
//   A trailing partial patch is ignored.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel::fuzz {

enum class BondBase : uint8_t {
    OneDevice = 0,       // slot 0
    SeveralDevices = 1,  // slots 0, 7 (second product id) and 31, slot 3 occupied but not eligible
    FullTable = 2,       // 32 distinct devices, one per slot
    NoEligible = 3,      // only slot 3 occupied, not eligible
};
inline constexpr uint8_t kRecountFlag = 0x04;
inline constexpr size_t kPatchSize = 4;
inline constexpr uint8_t kHeaderPlace = 32;

std::vector<uint8_t> base_file(BondBase base);
std::vector<uint8_t> build_from_patches(const uint8_t* data, size_t size);

// For the seed generator: one patch record.
void append_patch(std::vector<uint8_t>& input, uint8_t place, uint8_t offset, uint8_t v0, uint8_t v1);

}  // namespace tandrel::fuzz
