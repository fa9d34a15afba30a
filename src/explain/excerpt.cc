// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "explain/excerpt.h"

#include <ctype.h>
#include <string.h>

namespace tandrel::explain {
namespace {

constexpr char kEllipsis[] = "\u2026";
constexpr char kSectionName[] = "LinkKey";
constexpr char kKeyName[] = "Key";
constexpr uint8_t kFirstShown = 0x20;
constexpr uint8_t kLastShown = 0x7e;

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

bool is_letter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_letter_or_digit(uint8_t c)
{
    return is_letter(c) || (c >= '0' && c <= '9');
}

const uint8_t* skip_blanks(const uint8_t* p, const uint8_t* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

const uint8_t* skip_letters(const uint8_t* p, const uint8_t* end)
{
    while (p < end && is_letter(*p))
        ++p;
    return p;
}

bool is_header(const Line& line)
{
    const uint8_t* text = skip_blanks(line.begin, line.end);
    return text < line.end && *text == '[';
}

bool starts_with(const uint8_t* p, const uint8_t* end, const char* text)
{
    const size_t n = strlen(text);
    return static_cast<size_t>(end - p) >= n && memcmp(p, text, n) == 0;
}

// Whether line `number` lies in [LinkKey]: the last group header before it
// names it. Any header that starts so counts, a broken one too.
bool in_link_key(std::span<const uint8_t> content, size_t number)
{
    bool inside = false;
    for (size_t n = 1; n < number; ++n) {
        const Line line = find_line(content, n);
        if (!is_header(line))
            continue;
        inside = starts_with(skip_blanks(line.begin, line.end) + 1, line.end, kSectionName);
    }
    return inside;
}

// The line's name as this excerpt tells it: the letters after any blanks.
// Whatever follows them is a separator or the value.
struct Name {
    const uint8_t* begin;
    const uint8_t* end;
};

Name name_of(const Line& line)
{
    const uint8_t* begin = skip_blanks(line.begin, line.end);
    return {begin, skip_letters(begin, line.end)};
}

// Letters that could be digits of a key: A to F alone.
bool hex_letters(const uint8_t* p, const uint8_t* end)
{
    for (; p < end; ++p)
        if (isxdigit(*p) == 0)
            return false;
    return true;
}

// A line named Key, or Key run into letters that could be its value's.
bool named_key(const Name& name)
{
    return starts_with(name.begin, name.end, kKeyName) && hex_letters(name.begin + strlen(kKeyName), name.end);
}

// A line whose value is never shown: the end of its name and of the one
// separator after it (blanks, or one byte that is neither letter nor digit
// after any blanks). A name that runs into a digit has no separator, and
// where it ends cannot be told; a name of hex letters alone may itself be
// the key's first digits ("AB:CD:…"), and so may the letters after a Key
// ("KeyAB…"): nothing of such a name is shown.
const uint8_t* name_and_separator_end(const Line& line)
{
    const Name name = name_of(line);
    const auto length = static_cast<size_t>(name.end - name.begin);
    if ((length > 0 && hex_letters(name.begin, name.end)) || (named_key(name) && length != strlen(kKeyName)))
        return name.begin;
    const uint8_t* after = skip_blanks(name.end, line.end);
    if (after == line.end)
        return line.end;
    if (!is_letter_or_digit(*after))
        return after + 1;
    return after > name.end ? after : name.begin;
}

// A group header up to its ']' and the blanks after it; nullptr when the
// line has no ']'.
const uint8_t* header_end(const Line& line)
{
    const uint8_t* close =
        static_cast<const uint8_t*>(memchr(line.begin, ']', static_cast<size_t>(line.end - line.begin)));
    return close == nullptr ? nullptr : skip_blanks(close + 1, line.end);
}

// Where the part of the line that may be shown ends, before the limits on
// its length and its hex digits.
const uint8_t* shown_end(std::span<const uint8_t> content, size_t number, const Line& line)
{
    if (is_header(line)) {
        if (const uint8_t* end = header_end(line))
            return end;
    }
    if (named_key(name_of(line)) || in_link_key(content, number))
        return name_and_separator_end(line);
    const uint8_t* equals =
        static_cast<const uint8_t*>(memchr(line.begin, '=', static_cast<size_t>(line.end - line.begin)));
    return equals != nullptr ? equals + 1 : line.end;
}

}  // namespace

size_t escape_byte(uint8_t c, char (&text)[kEscapedByteSize])
{
    if (c >= kFirstShown && c <= kLastShown && c != '\\') {
        text[0] = static_cast<char>(c);
        text[1] = '\0';
        return 1;
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    text[0] = '\\';
    text[1] = 'x';
    text[2] = kHex[c >> 4];
    text[3] = kHex[c & 0xf];
    text[4] = '\0';
    return kEscapedByteSize - 1;
}

void show_name(const char* name, char (&out)[kShownNameSize])
{
    size_t used = 0;
    size_t taken = 0;
    for (; name[taken] != '\0' && taken < kShownNameBytes; ++taken) {
        char text[kEscapedByteSize];
        const size_t length = escape_byte(static_cast<uint8_t>(name[taken]), text);
        memcpy(out + used, text, length);
        used += length;
    }
    if (name[taken] != '\0') {
        memcpy(out + used, kEllipsis, sizeof kEllipsis - 1);
        used += sizeof kEllipsis - 1;
    }
    out[used] = '\0';
}

void line_excerpt(std::span<const uint8_t> content, size_t number, char (&out)[kExcerptSize])
{
    const Line line = find_line(content, number);
    const uint8_t* const end = shown_end(content, number, line);
    size_t used = 0;
    size_t digits = 0;
    const uint8_t* c = line.begin;
    for (; c < end && static_cast<size_t>(c - line.begin) < kExcerptLineBytes; ++c) {
        char text[kEscapedByteSize];
        const size_t length = escape_byte(*c, text);
        digits += hex_digits(text);
        if (digits > kExcerptHexDigits)
            break;
        memcpy(out + used, text, length);
        used += length;
    }
    if (c < line.end) {
        memcpy(out + used, kEllipsis, sizeof kEllipsis - 1);
        used += sizeof kEllipsis - 1;
    }
    out[used] = '\0';
}

}  // namespace tandrel::explain
