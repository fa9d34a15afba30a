#pragma once

#include <cstddef>
#include <cstdint>

#include "bondfile/key_table.h"

namespace tandrel {

inline constexpr size_t kBondHeaderSize = 32;
inline constexpr size_t kBondSlotCount = 32;
inline constexpr size_t kBondSlotSize = 1008;
inline constexpr size_t kBondFileSize = kBondHeaderSize + kBondSlotCount * kBondSlotSize;
static_assert(kBondFileSize == 32288);

enum class LoadResult { Absent, Failed, Accepted };

// Checks a whole bond record file held in memory and offers every occupied
// slot to the table. False when the file is rejected; entries added before
// the rejection stay in the table and must not be used.
bool validate_bond_record(const uint8_t* data, size_t size, KeyTable& table);

// Opens, reads and validates the bond record file at `path`.
LoadResult load_bond_file(const char* path, KeyTable& table);

} // namespace tandrel
