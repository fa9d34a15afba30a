# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Shared by the package's tests (bash): the installed programs by path, since
# /usr/sbin is not on every test bed's PATH, and bond record files made here.
set -euo pipefail
# The bond record files made here hold keys: only their owner may read or
# write them, as tandrel asks, whatever umask the test bed gives.
umask 077
TANDREL=/usr/sbin/tandrel
EXPLAIN=/usr/sbin/tandrel-explain
work=${AUTOPKGTEST_TMP:-$(mktemp -d)}

fail() { echo "FAIL: $*" >&2; exit 1; }

# poke FILE OFFSET BYTES: writes BYTES (printf escapes such as \x01) at OFFSET.
poke() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# make_bond FILE: a valid bond record file of 32288 bytes whose slot 0 holds
# one eligible device, 66:55:44:33:22:11 with key 00112233445566778899AABBCCDDEEFF;
# the other 31 slots are empty.
make_bond() {
    local file=$1 i slot
    head -c 32288 /dev/zero >"$file"
    # Magic, format version 1, source version 1000, 32 slots of 1000 bytes
    # of payload, one occupied.
    poke "$file" 0 'BONDREC1\x01\x00\x00\x00\xe8\x03\x00\x00\x20\x00\x00\x00\xe8\x03\x00\x00\x01\x00\x00\x00'
    for i in $(seq 0 31); do
        slot=$((32 + 1008 * i))
        # Slot id 0x12010100 + i * 0x10000, then the status: 0 for slot 0
        # (occupied), 1 for the others (empty).
        poke "$file" "$slot" "$(printf '\\x00\\x01\\x%02x\\x12\\x%02x\\x00\\x00\\x00' $((1 + i)) $((i == 0 ? 0 : 1)))"
    done
    # Slot 0: the address least significant byte first, the key, the flags
    # (bit 13), vendor 0x054C, product 0x05C4 and the marker byte 2.
    poke "$file" 40 '\x11\x22\x33\x44\x55\x66'
    poke "$file" 56 '\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff'
    poke "$file" 76 '\x00\x20\x00\x00\x4c\x05\xc4\x05'
    poke "$file" 87 '\x02'
}

# expect_status STATUS COMMAND...: runs COMMAND, which must exit with STATUS;
# what it prints is shown on standard output (a test's standard error is
# for failures).
expect_status() {
    local want=$1 got=0
    shift
    "$@" 2>&1 || got=$?
    [ "$got" -eq "$want" ] || fail "$* exited with $got, not $want"
    echo "ok: $* -> $got"
}

# expect_words PATTERN COMMAND...: COMMAND's output (whatever its status) must
# match the extended regular expression PATTERN.
expect_words() {
    local pattern=$1 out
    shift
    out=$("$@" 2>&1) || true
    grep -Eq "$pattern" <<<"$out" || fail "$* said, without /$pattern/:"$'\n'"$out"
    echo "ok: $* says /$pattern/"
}
