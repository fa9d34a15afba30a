#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bondfile/key_table.h"

namespace tandrel {

enum class InfoStatus { NotApplicable, AlreadyCurrent, Differs };

// Why a file cannot take the key: the first rule that rules it out.
enum class InfoRule {
    None,
    NoSection,
    SeveralSections,
    NoKeyLine,
    SeveralKeyLines,
    MalformedKey,
    NoTypeLine,
    SeveralTypeLines,
    TypeNotFour,
};

struct InfoVerdict {
    InfoStatus status;
    size_t key_offset;  // of the 32 stored key characters, when they differ
    InfoRule rule;      // NotApplicable: why
    size_t line;        // NotApplicable: the line (from 1) where it shows, 0 for a missing line
};

// Judges a device's info file held in memory against the key we want it to
// hold (32 hex characters). Only a file with exactly one [LinkKey] section
// holding exactly one well-formed Key= line and one Type=4 line can take it.
InfoVerdict check_info(std::span<const uint8_t> content,
                       std::span<const char, kLinkKeyTextLength> link_key);

} // namespace tandrel
