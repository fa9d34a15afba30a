#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bondfile/key_table.h"

namespace tandrel {

inline constexpr size_t kBondHeaderSize = 32;
inline constexpr size_t kBondSlotCount = 32;
inline constexpr size_t kBondSlotSize = 1008;
inline constexpr size_t kBondFileSize = kBondHeaderSize + kBondSlotCount * kBondSlotSize;
static_assert(kBondFileSize == 32288);

enum class LoadResult { Absent, Failure, Accepted };

// Checks a whole bond record file held in memory and fills the table with
// the keys of its eligible slots, replacing what it held. When the file is
// rejected the result is false and the table is left empty.
bool validate_bond_record(std::span<const uint8_t> data, KeyTable& table);

// Opens, reads and validates the bond record file at `path`.
LoadResult load_bond_file(const char* path, KeyTable& table);

} // namespace tandrel
