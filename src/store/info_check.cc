// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// The daemon reads a device's info file with GLib's key-file parser and
// takes from it the values of Key and Type in the group LinkKey. A key we
// write is only of use if that parser loads the file and reads exactly the
// 32 characters we rewrite, and Type 4. So this check reads the file line by
// line by the parser's rules (marked "GLib" below; found by running GLib 2.74
// and 2.84 on such files), and refuses, beyond them, every line around the
// key that the daemon never writes in that form (marked "stricter").
//
// Rewriting the key changes 32 hex digits into 32 others inside one value,
// which changes nothing the parser decides on; so the file as it will be
// written is read exactly as the file as it is.

#include "store/info_check.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include "bondfile/key_table.h"

namespace tandrel {
namespace {

constexpr char kSectionLine[] = "[LinkKey]";
constexpr char kSectionName[] = "LinkKey";
constexpr char kKeyName[] = "Key";
constexpr char kKeyLineStart[] = "Key=";
constexpr char kTypeName[] = "Type";
constexpr char kTypeLineStart[] = "Type=";
constexpr char kTypeLine[] = "Type=4";
static_assert(sizeof kTypeLine == sizeof kTypeLineStart + 1 &&
              kTypeLine[sizeof kTypeLineStart - 1] == '0' + kLinkKeyType);
constexpr char kEncodingName[] = "Encoding";
constexpr char kEncodingValue[] = "UTF-8";

// A run of bytes of the content: a line or a part of one.
struct Bytes {
    const uint8_t* start = nullptr;
    size_t length = 0;

    bool empty() const { return length == 0; }
    uint8_t operator[](size_t i) const { return start[i]; }
    const uint8_t* find(uint8_t c) const { return static_cast<const uint8_t*>(memchr(start, c, length)); }
    Bytes from(size_t i) const { return {start + i, length - i}; }
    Bytes up_to(const uint8_t* end) const { return {start, static_cast<size_t>(end - start)}; }
    Bytes after(const uint8_t* at) const { return from(static_cast<size_t>(at - start) + 1); }

    bool starts_with(const char* text) const
    {
        const size_t n = strlen(text);
        return length >= n && memcmp(start, text, n) == 0;
    }
    bool is(const char* text) const { return length == strlen(text) && starts_with(text); }
    bool is(Bytes other) const { return length == other.length && memcmp(start, other.start, length) == 0; }
    bool is_ignoring_case(const char* text) const
    {
        return length == strlen(text) && strncasecmp(reinterpret_cast<const char*>(start), text, length) == 0;
    }
};

// GLib: its blanks (g_ascii_isspace) are these; the vertical tab is not one.
bool is_blank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n';
}

// GLib: only blanks and tabs may follow the bracket that ends a group name.
bool is_blank_after_group(uint8_t c)
{
    return c == ' ' || c == '\t';
}

bool is_control(uint8_t c)
{
    return c < 0x20 || c == 0x7f;
}

Bytes without_leading_blanks(Bytes b)
{
    size_t i = 0;
    while (i < b.length && is_blank(b[i]))
        ++i;
    return b.from(i);
}

Bytes without_trailing_blanks(Bytes b)
{
    while (!b.empty() && is_blank(b[b.length - 1]))
        --b.length;
    return b;
}

bool all_hex_digits(Bytes b)
{
    for (size_t i = 0; i < b.length; ++i)
        if (!isxdigit(b[i]))
            return false;
    return true;
}

// What the parser makes of one line.
enum class LineKind {
    Comment,  // also a line of blanks only
    Group,
    Pair,
    RuledOut,  // a line that rules the file out by itself
};

struct ParsedLine {
    LineKind kind;
    Bytes name;   // Group: the group's name; Pair: the key's name
    Bytes value;  // Pair
    // RuledOut: Unloadable (the parser does not load a file with this line)
    // or NotAsWritten (loaded, but read in ways we do not follow: stricter).
    InfoRule rule = InfoRule::None;
};

ParsedLine ruled_out(InfoRule rule)
{
    return {LineKind::RuledOut, {}, {}, rule};
}

// GLib: "[name]", then only blanks and tabs; the name ends at the first ']'
// and must be one or more bytes, none of them '[' or a control character.
ParsedLine parse_group(Bytes line)
{
    const uint8_t* close = line.find(']');
    if (close == nullptr)
        return ruled_out(InfoRule::Unloadable);
    const Bytes rest = line.after(close);
    for (size_t i = 0; i < rest.length; ++i)
        if (!is_blank_after_group(rest[i]))
            return ruled_out(InfoRule::Unloadable);
    const Bytes name = line.from(1).up_to(close);
    if (name.empty())
        return ruled_out(InfoRule::Unloadable);
    for (size_t i = 0; i < name.length; ++i)
        if (name[i] == '[' || is_control(name[i]))
            return ruled_out(InfoRule::Unloadable);
    return {LineKind::Group, name, {}};
}

// GLib: a key name is one or more bytes without '[' or ']', neither starting
// nor ending with a blank, optionally followed by a locale in brackets
// ("Name[de_DE.UTF-8@euro]") that ends the name. The parser takes the
// locale's letters by Unicode; we know only the ASCII ones and leave a file
// with others alone (stricter). None: the name is one we take.
InfoRule key_name_rule(Bytes key)
{
    size_t q = 0;
    while (q < key.length && key[q] != '[' && key[q] != ']')
        ++q;
    if (q == 0 || key[0] == ' ' || key[q - 1] == ' ')
        return InfoRule::Unloadable;
    if (q < key.length && key[q] == '[') {
        for (++q; q < key.length && key[q] != ']'; ++q) {
            const uint8_t c = key[q];
            if (c >= 0x80)
                return InfoRule::NotAsWritten;
            if (!isalnum(c) && c != '-' && c != '_' && c != '.' && c != '@')
                return InfoRule::Unloadable;
        }
        if (q == key.length)
            return InfoRule::Unloadable;
        ++q;
    }
    return q == key.length ? InfoRule::None : InfoRule::Unloadable;
}

// GLib: "name=value"; blanks before '=' are not part of the name, and
// blanks after it not part of the value.
ParsedLine parse_pair(Bytes line)
{
    const uint8_t* equals = line.find('=');
    if (equals == nullptr || equals == line.start)
        return ruled_out(InfoRule::Unloadable);
    const Bytes name = without_trailing_blanks(line.up_to(equals));
    if (const InfoRule rule = key_name_rule(name); rule != InfoRule::None)
        return ruled_out(rule);
    return {LineKind::Pair, name, without_leading_blanks(line.after(equals))};
}

// GLib: blanks before the first byte that counts; then a comment, a group,
// a pair or a line that makes the whole file fail to load.
ParsedLine parse_line(Bytes line)
{
    // Stricter: the parser reads a line with a NUL byte in it partly as if
    // it ended there and partly not; the daemon never writes one.
    if (line.find('\0') != nullptr)
        return ruled_out(InfoRule::NotAsWritten);
    const Bytes text = without_leading_blanks(line);
    if (text.empty() || text[0] == '#')
        return {LineKind::Comment, {}, {}};
    if (text[0] == '[')
        return parse_group(text);
    return parse_pair(text);
}

// Reads a file line by line; the first line that rules the file out ends
// the scan, with its rule and its number.
class Scanner {
public:
    // False when the file is ruled out at this line.
    bool take(Bytes line, size_t offset, size_t number)
    {
        const ParsedLine parsed = parse_line(line);
        switch (parsed.kind) {
        case LineKind::Comment:
            return true;
        case LineKind::RuledOut:
            return rule_out(parsed.rule, number);
        case LineKind::Group:
            return take_group(line, parsed.name, number);
        case LineKind::Pair:
            break;
        }
        return take_pair(line, parsed, offset, number);
    }

    // The rule the whole file breaks, once every line was taken.
    InfoRule rule() const
    {
        if (ruled_out_ != InfoRule::None)
            return ruled_out_;
        if (sections_ == 0)
            return InfoRule::NoSection;
        if (keys_ == 0)
            return InfoRule::NoKeyLine;
        if (types_ == 0)
            return InfoRule::NoTypeLine;
        return InfoRule::None;
    }

    size_t rule_line() const { return ruled_out_line_; }
    size_t key_offset() const { return key_offset_; }

private:
    bool rule_out(InfoRule rule, size_t number)
    {
        ruled_out_ = rule;
        ruled_out_line_ = number;
        return false;
    }

    // GLib: a group named again continues the group of that name, so a
    // second [LinkKey] adds its keys to the first.
    bool take_group(Bytes line, Bytes name, size_t number)
    {
        if (!in_group_)
            first_group_ = name;
        in_group_ = true;
        group_ = name;
        in_section_ = name.is(kSectionName);
        if (!in_section_)
            return true;
        if (++sections_ > 1)
            return rule_out(InfoRule::SeveralSections, number);
        // Stricter: the parser also takes blanks around the brackets.
        if (!line.is(kSectionLine))
            return rule_out(InfoRule::NotAsWritten, number);
        return true;
    }

    bool take_pair(Bytes line, const ParsedLine& pair, size_t offset, size_t number)
    {
        // GLib: a file must start with a group (comments aside).
        if (!in_group_)
            return rule_out(InfoRule::Unloadable, number);
        // GLib: the first group may name the file's encoding, and it must be
        // UTF-8 (each time that group comes).
        if (pair.name.is(kEncodingName) && group_.is(first_group_) && !pair.value.is_ignoring_case(kEncodingValue))
            return rule_out(InfoRule::Unloadable, number);
        if (!in_section_)
            return true;
        if (pair.name.is(kKeyName))
            return take_key(line, offset, number);
        if (pair.name.is(kTypeName))
            return take_type(line, number);
        return true;
    }

    // GLib: of two values for one key, the last one is read. Stricter: the
    // name, '=' and the value without blanks between, as the daemon writes.
    bool take_key(Bytes line, size_t offset, size_t number)
    {
        if (++keys_ > 1)
            return rule_out(InfoRule::SeveralKeyLines, number);
        if (!line.starts_with(kKeyLineStart))
            return rule_out(InfoRule::NotAsWritten, number);
        const Bytes value = line.from(strlen(kKeyLineStart));
        if (value.length != kLinkKeyTextLength || !all_hex_digits(value))
            return rule_out(InfoRule::MalformedKey, number);
        key_offset_ = offset + strlen(kKeyLineStart);
        return true;
    }

    bool take_type(Bytes line, size_t number)
    {
        if (++types_ > 1)
            return rule_out(InfoRule::SeveralTypeLines, number);
        if (!line.starts_with(kTypeLineStart))
            return rule_out(InfoRule::NotAsWritten, number);
        if (!line.is(kTypeLine))
            return rule_out(InfoRule::TypeNotFour, number);
        return true;
    }

    bool in_group_ = false;  // a group has begun
    Bytes first_group_;
    Bytes group_;              // the group the lines belong to
    bool in_section_ = false;  // that group is [LinkKey]
    unsigned sections_ = 0, keys_ = 0, types_ = 0;
    InfoRule ruled_out_ = InfoRule::None;
    size_t ruled_out_line_ = 0;
    size_t key_offset_ = 0;
};

}  // namespace

InfoVerdict check_info(std::span<const uint8_t> bytes, std::span<const char, kLinkKeyTextLength> link_key)
{
    const uint8_t* content = bytes.data();
    const size_t size = bytes.size();
    Scanner scanner;
    size_t number = 0;
    for (size_t start = 0; start < size;) {
        const auto* newline = static_cast<const uint8_t*>(memchr(content + start, '\n', size - start));
        const size_t end = newline ? static_cast<size_t>(newline - content) : size;
        Bytes line{content + start, end - start};
        ++number;
        // GLib: one carriage return before a line feed ends the line with
        // it; a last line without a line feed keeps its carriage return.
        if (newline != nullptr && !line.empty() && line[line.length - 1] == '\r')
            --line.length;
        if (!line.empty() && !scanner.take(line, start, number))
            break;
        start = end + 1;
    }
    const InfoRule rule = scanner.rule();
    if (rule != InfoRule::None)
        return {rule, scanner.rule_line(), 0, false};
    const size_t offset = scanner.key_offset();
    const bool holds_key =
        strncasecmp(reinterpret_cast<const char*>(content + offset), link_key.data(), link_key.size()) == 0;
    return {InfoRule::None, 0, offset, holds_key};
}

}  // namespace tandrel
