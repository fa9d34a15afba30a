// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tandrel::explain {

// The part of line `number` (from 1) of `content` that may be shown without
// showing any key: a name=value line up to its '=', any line at most
// kExcerptLineBytes bytes of it, and never more than kExcerptHexDigits hex
// digits in all, the shown codes of unprintable bytes included (a key split
// by separators, as "9F:3C:2A:…", must not show either). Unprintable bytes
// are shown as \xNN; "…" marks a line cut short. Writes the text, always
// NUL-terminated, into `out`, which must hold kExcerptSize bytes.
inline constexpr size_t kExcerptLineBytes = 24;
inline constexpr size_t kExcerptHexDigits = 6;
inline constexpr size_t kExcerptSize = kExcerptLineBytes * 4 + sizeof "\u2026";

void line_excerpt(std::span<const uint8_t> content, size_t number, char (&out)[kExcerptSize]);

}  // namespace tandrel::explain
