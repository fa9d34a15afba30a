// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bondfile/key_table.h"

namespace tandrel {

// The link key type that [LinkKey] must give, as the daemon writes it.
inline constexpr unsigned kLinkKeyType = 4;

// Why a file cannot take the key: the first rule that rules it out, in the
// order of the file's lines; the rules about a missing line come last. None:
// the file can take the key.
enum class InfoRule {
    None,
    NoSection,
    SeveralSections,  // a second [LinkKey] group, which the daemon merges with the first
    NoKeyLine,
    SeveralKeyLines,  // a second Key in [LinkKey]: the daemon reads the last one
    MalformedKey,
    NoTypeLine,
    SeveralTypeLines,  // a second Type in [LinkKey]: the daemon reads the last one
    TypeNotFour,
    Unloadable,    // a line that the daemon's parser refuses, so it loads no key at all
    NotAsWritten,  // a line the daemon never writes and that we do not take (a NUL byte,
                   // blanks around [LinkKey], Key or Type, an unusual locale suffix)
};

struct InfoVerdict {
    InfoRule rule;      // why the file cannot take the key, or None
    size_t line;        // a rule broken: the line (from 1) where it shows, 0 for a missing line
    size_t key_offset;  // no rule broken: where the 32 stored key characters start
    bool holds_key;     // no rule broken: they are the key already, in upper or lower case

    bool takes_key() const { return rule == InfoRule::None; }
};

// Judges a device's info file held in memory against the key we want it to
// hold (32 hex characters). Only a file that the daemon's key-file parser
// loads, and in which it finds exactly one [LinkKey] group holding exactly
// one Key of 32 hex digits and one Type of 4, each written on a line of its
// own as the daemon writes it, can take the key.
InfoVerdict check_info(std::span<const uint8_t> content, std::span<const char, kLinkKeyTextLength> link_key);

}  // namespace tandrel
