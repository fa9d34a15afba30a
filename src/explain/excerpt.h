// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tandrel::explain {

// How tandrel-explain shows bytes that it did not write itself (a line of
// info, a path, a name): every byte outside 0x20-0x7E, and the backslash,
// as \xNN, so that no control byte reaches the terminal and every backslash
// shown starts an escape. Writes one byte's text, NUL-terminated, into
// `text`; returns its length.
inline constexpr size_t kEscapedByteSize = sizeof "\\xNN";
size_t escape_byte(uint8_t c, char (&text)[kEscapedByteSize]);

// A path or name as tandrel-explain shows it: escaped as above, and cut
// after kShownNameBytes bytes, with "…". Writes the text, always
// NUL-terminated, into `out`.
inline constexpr size_t kShownNameBytes = PATH_MAX;
inline constexpr size_t kShownNameSize = kShownNameBytes * (kEscapedByteSize - 1) + sizeof "\u2026";
void show_name(const char* name, char (&out)[kShownNameSize]);

// The part of line `number` (from 1) of `content` that may be shown without
// showing any key: a name=value line up to its '=', any line at most
// kExcerptLineBytes bytes of it, and never more than kExcerptHexDigits hex
// digits in all, the shown codes of unprintable bytes included (a key split
// by separators, as "9F:3C:2A:…", must not show either). A group header is
// shown up to its ']' and the blanks after it. In [LinkKey], and on any line
// whose name is Key, only the name and the one separator after it are
// shown, however they are written ("Key:…", "Key …"), and no byte of the
// value; where the name runs into the value with no separator, or could
// itself be digits of the key (hex letters alone, or after Key), not even
// the name. Bytes are escaped as escape_byte says; "…" marks a line cut
// short. Writes the text, always NUL-terminated, into `out`, which must
// hold kExcerptSize bytes.
inline constexpr size_t kExcerptLineBytes = 24;
inline constexpr size_t kExcerptHexDigits = 6;
inline constexpr size_t kExcerptSize = kExcerptLineBytes * 4 + sizeof "\u2026";

void line_excerpt(std::span<const uint8_t> content, size_t number, char (&out)[kExcerptSize]);

}  // namespace tandrel::explain
