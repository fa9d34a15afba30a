// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "bondfile/mounts.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <string.h>

#include "util/io.h"
#include "util/open_flags.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

constexpr char kMountTable[] = "/proc/self/mountinfo";
constexpr char kMountRecords[] = "/run/mount/utab";
constexpr char kUdisksHelper[] = "uhelper=udisks2";
constexpr char kFuseUser[] = "user_id=";
constexpr int kReadFlags = kReadOnlyFileFlags;

// The longest line either table may hold here, and the whole of libmount's
// table, which holds a line per mount that a helper made.
constexpr size_t kLineSize = 65536;
constexpr size_t kRecordsSize = 65536;

constexpr uid_t kRootUid = 0;

// A run of bytes in a line.
struct Text {
    const char* p;
    size_t n;
};

// The next field separated by spaces, false at the end of the line.
bool next_field(Text& line, Text& field)
{
    while (line.n > 0 && *line.p == ' ') {
        ++line.p;
        --line.n;
    }
    if (line.n == 0)
        return false;
    const char* start = line.p;
    while (line.n > 0 && *line.p != ' ') {
        ++line.p;
        --line.n;
    }
    field = {start, static_cast<size_t>(line.p - start)};
    return true;
}

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// Both tables write a space, tab, newline or backslash of a path as a
// backslash and three octal digits. Decodes `in` into `out`, false when it
// does not fit.
bool unescape(Text in, char* out, size_t size)
{
    size_t o = 0;
    for (size_t i = 0; i < in.n; ++i) {
        if (o + 1 >= size)
            return false;
        if (in.p[i] == '\\' && i + 3 < in.n && is_octal(in.p[i + 1]) && is_octal(in.p[i + 2]) &&
            is_octal(in.p[i + 3])) {
            out[o++] = static_cast<char>((in.p[i + 1] - '0') * 64 + (in.p[i + 2] - '0') * 8 + (in.p[i + 3] - '0'));
            i += 3;
        } else {
            out[o++] = in.p[i];
        }
    }
    out[o] = '\0';
    return true;
}

bool same_path(Text a, Text b)
{
    static char left[PATH_MAX];
    static char right[PATH_MAX];
    return unescape(a, left, sizeof left) && unescape(b, right, sizeof right) && strcmp(left, right) == 0;
}

bool starts_with(Text t, const char* prefix)
{
    const size_t n = strlen(prefix);
    return t.n >= n && memcmp(t.p, prefix, n) == 0;
}

// Takes the next item off a list of items separated by `separator`, false
// at the list's end.
bool next_item(Text& list, char separator, Text& item)
{
    if (list.n == 0)
        return false;
    const char* end = static_cast<const char*>(memchr(list.p, separator, list.n));
    const size_t n = end != nullptr ? static_cast<size_t>(end - list.p) : list.n;
    item = {list.p, n};
    list.p += n;
    list.n -= n;
    if (list.n > 0) {
        ++list.p;
        --list.n;
    }
    return true;
}

// The option of a comma-separated list that starts with `prefix`.
bool find_option(Text options, const char* prefix, Text& option)
{
    while (next_item(options, ',', option))
        if (starts_with(option, prefix))
            return true;
    return false;
}

bool parse_number(Text t, uint64_t& value)
{
    if (t.n == 0 || t.n > 19)
        return false;
    value = 0;
    for (size_t i = 0; i < t.n; ++i) {
        if (t.p[i] < '0' || t.p[i] > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(t.p[i] - '0');
    }
    return true;
}

// A line of the mount table: "ID PARENT MAJ:MIN ROOT POINT OPTIONS
// [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS".
struct MountLine {
    uint64_t id;
    Text root, point, type, source, super_options;
};

bool parse_mount_line(Text line, MountLine& m)
{
    Text id, parent, device, options;
    if (!next_field(line, id) || !parse_number(id, m.id) || !next_field(line, parent) || !next_field(line, device) ||
        !next_field(line, m.root) || !next_field(line, m.point) || !next_field(line, options))
        return false;
    Text field;
    do
        if (!next_field(line, field))
            return false;
    while (!(field.n == 1 && field.p[0] == '-'));
    return next_field(line, m.type) && next_field(line, m.source) && next_field(line, m.super_options);
}

// Whether libmount's table says udisks made the mount `m`: under private
// mounts the ids differ, so it is known by its source, point and root.
bool udisks_made(Text records, const MountLine& m)
{
    Text line;
    while (next_item(records, '\n', line)) {
        Text field, source{}, target{}, root{"/", 1}, options{};
        while (next_field(line, field)) {
            if (starts_with(field, "SRC="))
                source = {field.p + 4, field.n - 4};
            else if (starts_with(field, "TARGET="))
                target = {field.p + 7, field.n - 7};
            else if (starts_with(field, "ROOT="))
                root = {field.p + 5, field.n - 5};
            else if (starts_with(field, "OPTS="))
                options = {field.p + 5, field.n - 5};
        }
        Text helper;
        if (find_option(options, kUdisksHelper, helper) && helper.n == strlen(kUdisksHelper) &&
            same_path(source, m.source) && same_path(target, m.point) && same_path(root, m.root))
            return true;
    }
    return false;
}

// The user whose server answers for a FUSE mount; one that names none is
// taken for another user's.
uint32_t fuse_user(const MountLine& m)
{
    Text option;
    uint64_t uid = 0;
    if (!find_option(m.super_options, kFuseUser, option) ||
        !parse_number({option.p + strlen(kFuseUser), option.n - strlen(kFuseUser)}, uid) || uid > UINT32_MAX)
        return UINT32_MAX;
    return static_cast<uint32_t>(uid);
}

// Reads the whole of libmount's table into `records`; none is an empty one.
int read_records(Text& records)
{
    static char buffer[kRecordsSize];
    records = {buffer, 0};
    UniqueFd fd(open(kMountRecords, kReadFlags));
    if (!fd)
        return errno == ENOENT ? 0 : -errno;
    for (;;) {
        const long got = read_some(fd.get(), buffer + records.n, sizeof buffer - records.n);
        if (got < 0)
            return static_cast<int>(got);
        if (got == 0)
            return 0;
        records.n += static_cast<size_t>(got);
        if (records.n == sizeof buffer)
            return -EFBIG;
    }
}

class MountLookup {
public:
    MountLookup(const uint64_t* ids, const bool* fuse, size_t count, uid_t user, Text records, UserMount& found)
        : ids_(ids), fuse_(fuse), count_(count), user_(user), records_(records), found_(found)
    {
        for (size_t i = 0; i < count_; ++i)
            unlisted_fuse_ += fuse_[i] ? 1 : 0;
    }

    // A line for a mount that the path does not lie on says nothing of it,
    // whoever made that mount.
    void look_at(Text line)
    {
        MountLine m;
        if (!parse_mount_line(line, m))
            return;
        size_t i = 0;
        while (i < count_ && ids_[i] != m.id)
            ++i;
        if (i == count_)
            return;
        if (fuse_[i])
            --unlisted_fuse_;
        if (i >= best_)
            return;
        OtherWriter writer = OtherWriter::None;
        uint32_t uid = 0;
        if (fuse_[i]) {
            uid = fuse_user(m);
            if (uid != kRootUid && uid != user_)
                writer = OtherWriter::FuseMount;
        }
        if (writer == OtherWriter::None && udisks_made(records_, m))
            writer = OtherWriter::UdisksMount;
        if (writer == OtherWriter::None)
            return;
        best_ = i;
        found_.writer = writer;
        found_.uid = uid;
        unescape(m.point, found_.point, sizeof found_.point);
        unescape(m.type, found_.type, sizeof found_.type);
        unescape(m.source, found_.source, sizeof found_.source);
    }

    // Only the mount table names the user that answers for a FUSE mount: one
    // that it does not list cannot be judged.
    bool every_fuse_mount_listed() const { return unlisted_fuse_ == 0; }

private:
    const uint64_t* ids_;
    const bool* fuse_;
    size_t count_;
    uid_t user_;
    Text records_;
    UserMount& found_;
    size_t best_ = SIZE_MAX;  // the index of the mount found, the first seen wins
    size_t unlisted_fuse_ = 0;
};

// Hands each whole line of the mount table to `lookup`.
int read_mount_table(MountLookup& lookup)
{
    static char buffer[kLineSize];
    UniqueFd fd(open(kMountTable, kReadFlags));
    if (!fd)
        return -errno;
    size_t filled = 0;
    for (;;) {
        const long got = read_some(fd.get(), buffer + filled, sizeof buffer - filled);
        if (got < 0)
            return static_cast<int>(got);
        if (got == 0) {
            if (filled > 0)
                lookup.look_at({buffer, filled});
            return 0;
        }
        filled += static_cast<size_t>(got);
        size_t start = 0;
        while (const char* end = static_cast<const char*>(memchr(buffer + start, '\n', filled - start))) {
            const auto n = static_cast<size_t>(end - (buffer + start));
            lookup.look_at({buffer + start, n});
            start += n + 1;
        }
        if (start == 0 && filled == sizeof buffer)
            return -E2BIG;
        memmove(buffer, buffer + start, filled - start);
        filled -= start;
    }
}

}  // namespace

bool is_fuse(const struct statfs& fs)
{
    return static_cast<long>(fs.f_type) == FUSE_SUPER_MAGIC;
}

StepError<TrustRead> find_user_mount(const uint64_t* ids, const bool* fuse, size_t count, uid_t user, UserMount& found)
{
    found.writer = OtherWriter::None;
    Text records;
    if (int r = read_records(records); r < 0)
        return {TrustRead::MountRecords, r};
    MountLookup lookup(ids, fuse, count, user, records, found);
    if (int r = read_mount_table(lookup); r < 0)
        return {TrustRead::MountTable, r};
    if (!lookup.every_fuse_mount_listed())
        return {TrustRead::UnlistedFuseMount, -ENOENT};
    return no_failure<TrustRead>();
}

}  // namespace tandrel
