#include "bondfile/bond_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "util/bytes.h"
#include "util/io.h"
#include "util/open_flags.h"
#include "util/secret_buffer.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

constexpr char kMagic[8] = {'B', 'O', 'N', 'D', 'R', 'E', 'C', '1'};
constexpr uint32_t kFormatVersion = 1;
constexpr uint32_t kSourceVersions[] = {900,  903,  904,  950,  951,  960,  1000, 1001, 1050,
                                        1070, 1071, 1100, 1102, 1150, 1152, 1200, 1202, 1250,
                                        1252, 1300, 1302, 1304, 1350, 1352, 1400, 1402};
static_assert(sizeof kSourceVersions / sizeof kSourceVersions[0] == 26);
constexpr uint32_t kSlotPayloadSize = 1000;
static_assert(kBondSlotSize == 8 + kSlotPayloadSize);

// Header offsets.
constexpr size_t kFormatVersionOffset = 8;
constexpr size_t kSourceVersionOffset = 12;
constexpr size_t kSlotCountOffset = 16;
constexpr size_t kPayloadSizeOffset = 20;
constexpr size_t kOccupiedCountOffset = 24;
constexpr size_t kReservedOffset = 28;

// Slot offsets.
constexpr size_t kSlotIdOffset = 0;
constexpr size_t kSlotStatusOffset = 4;
constexpr size_t kSlotPayloadOffset = 8;
constexpr uint32_t kFirstSlotId = 0x12010100;
constexpr uint32_t kSlotIdStep = 0x10000;
constexpr uint32_t kSlotOccupied = 0;

bool is_accepted_source_version(uint32_t version)
{
    for (uint32_t accepted : kSourceVersions)
        if (version == accepted)
            return true;
    return false;
}

bool is_valid_header(const uint8_t* header)
{
    return memcmp(header, kMagic, sizeof kMagic) == 0 &&
           load_le32(header + kFormatVersionOffset) == kFormatVersion &&
           is_accepted_source_version(load_le32(header + kSourceVersionOffset)) &&
           load_le32(header + kSlotCountOffset) == kBondSlotCount &&
           load_le32(header + kPayloadSizeOffset) == kSlotPayloadSize &&
           load_le32(header + kReservedOffset) == 0;
}

// Walks the slots in order, counting the occupied ones into `occupied`.
bool accept_slots(const uint8_t* data, KeyTable& table, uint32_t& occupied)
{
    occupied = 0;
    for (uint32_t i = 0; i < kBondSlotCount; ++i) {
        const uint8_t* slot = data + kBondHeaderSize + i * kBondSlotSize;
        if (load_le32(slot + kSlotIdOffset) != kFirstSlotId + i * kSlotIdStep)
            return false;
        if (load_le32(slot + kSlotStatusOffset) != kSlotOccupied) {
            if (!is_all_zero({slot + kSlotPayloadOffset, kSlotPayloadSize}))
                return false;
            continue;
        }
        ++occupied;
        SlotOffer offer = table.offer_slot(slot);
        if (offer != SlotOffer::Added && offer != SlotOffer::Ignored)
            return false;
    }
    return true;
}

bool is_whole_file_read(int fd, SecretBuffer& buffer)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kBondFileSize))
        return false;
    return read_all(fd, buffer.data(), buffer.size()) == 0;
}

bool is_valid_record(std::span<const uint8_t> data, KeyTable& table)
{
    if (data.size() != kBondFileSize || !is_valid_header(data.data()))
        return false;
    uint32_t occupied = 0;
    if (!accept_slots(data.data(), table, occupied))
        return false;
    return occupied >= 1 && occupied == load_le32(data.data() + kOccupiedCountOffset);
}

} // namespace

bool validate_bond_record(std::span<const uint8_t> data, KeyTable& table)
{
    table.clear();
    if (is_valid_record(data, table))
        return true;
    table.clear();
    return false;
}

LoadResult load_bond_file(const char* path, KeyTable& table)
{
    UniqueFd fd(open(path, kReadOnlyNonBlockingFlags));
    if (!fd)
        return errno == ENOENT ? LoadResult::Absent : LoadResult::Failure;
    SecretBuffer buffer(kBondFileSize);
    if (!buffer)
        return LoadResult::Failure;
    bool accepted = is_whole_file_read(fd.get(), buffer) &&
                    validate_bond_record({buffer.data(), buffer.size()}, table);
    // The descriptor is closed before the buffer is wiped and freed.
    fd.reset();
    return accepted ? LoadResult::Accepted : LoadResult::Failure;
}

} // namespace tandrel
