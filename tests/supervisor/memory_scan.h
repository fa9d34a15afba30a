// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// Searches a stopped process's writable memory for byte strings, to prove
// that secrets it handled are gone from it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::test {

struct Needle {
    std::string name;   // how a hit is reported
    std::string bytes;  // what is searched for, any bytes
};

struct MemoryHit {
    std::string needle;
    uint64_t address = 0;
    std::string region;  // the mapping's name from /proc/<pid>/maps ("[heap]", "[stack]", a file, or "")
};

struct SkippedRegion {
    uint64_t start = 0;
    uint64_t size = 0;
    std::string name;
};

struct MemoryScan {
    std::vector<MemoryHit> hits;
    size_t regions = 0;        // writable mappings read
    uint64_t bytes_read = 0;
    std::vector<std::string> unreadable;  // writable mappings that could not be read
    std::vector<SkippedRegion> skipped;   // writable mappings too large to read
};

// A writable mapping larger than this is not read. The programs searched here
// keep their data in mappings of a few megabytes at most (the stack, within
// its 8 MiB limit; the heap; static data; a sanitizer's allocator regions).
// AddressSanitizer reserves its shadow as two far larger mappings, 256 MiB
// and about 14 TiB, which hold one state byte per 8 bytes of memory and never
// a copy of the data itself; 14 TiB could not be read at all. Skipped
// mappings are listed, so that a test can check which ones they were.
inline constexpr uint64_t kLargestScannedRegion = 64ull << 20;

// Reads every writable mapping of `pid` up to kLargestScannedRegion through
// /proc/<pid>/mem, whole, from its first byte to its last (dead stack frames
// below the stack pointer included), and reports every place where a needle
// starts.
MemoryScan scan_writable_memory(pid_t pid, const std::vector<Needle>& needles);

// The forms in which a 16-byte key can sit in memory: its raw bytes and its
// 32-character text in upper and in lower case.
std::vector<Needle> key_needles(const std::string& name, const std::vector<uint8_t>& key);

} // namespace tandrel::test
