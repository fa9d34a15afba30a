// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "explain/excerpt.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace tandrel::explain {
namespace {

struct Line {
    const uint8_t* begin;
    const uint8_t* end;  // without its '\n', and without a '\r' before it
};

Line find_line(std::span<const uint8_t> content, size_t number)
{
    const uint8_t* const end = content.data() + content.size();
    const uint8_t* p = content.data();
    const uint8_t* line_end = p;
    bool has_newline = false;
    for (size_t n = 1; n <= number && p < end; ++n) {
        if (n > 1)
            p = line_end + 1;
        line_end = p;
        while (line_end < end && *line_end != '\n')
            ++line_end;
        has_newline = line_end < end;
    }
    if (has_newline && line_end > p && line_end[-1] == '\r')
        --line_end;
    return {p, line_end};
}

size_t hex_digits(const char* text)
{
    size_t n = 0;
    for (; *text != '\0'; ++text)
        n += isxdigit(static_cast<unsigned char>(*text)) != 0;
    return n;
}

}  // namespace

void line_excerpt(std::span<const uint8_t> content, size_t number, char (&out)[kExcerptSize])
{
    const Line line = find_line(content, number);
    const uint8_t* equals =
        static_cast<const uint8_t*>(memchr(line.begin, '=', static_cast<size_t>(line.end - line.begin)));
    const uint8_t* const shown_end = equals != nullptr ? equals + 1 : line.end;
    size_t used = 0;
    size_t digits = 0;
    const uint8_t* c = line.begin;
    for (; c < shown_end && static_cast<size_t>(c - line.begin) < kExcerptLineBytes; ++c) {
        char text[8];
        if (*c >= 0x20 && *c < 0x7f)
            snprintf(text, sizeof text, "%c", *c);
        else
            snprintf(text, sizeof text, "\\x%02X", *c);
        digits += hex_digits(text);
        if (digits > kExcerptHexDigits)
            break;
        const size_t length = strlen(text);
        memcpy(out + used, text, length);
        used += length;
    }
    if (c < line.end) {
        memcpy(out + used, "\u2026", sizeof "\u2026" - 1);
        used += sizeof "\u2026" - 1;
    }
    out[used] = '\0';
}

}  // namespace tandrel::explain
