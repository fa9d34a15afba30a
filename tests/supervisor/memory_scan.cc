// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "memory_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tandrel::test {
namespace {

struct Region {
    uint64_t start = 0;
    uint64_t end = 0;
    std::string name;
};

std::vector<Region> writable_regions(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps)
        throw std::runtime_error("cannot read the memory map of " + std::to_string(pid));
    std::vector<Region> regions;
    std::string line;
    while (std::getline(maps, line)) {
        // start-end perms offset dev inode [name]
        std::istringstream in(line);
        std::string range, perms, offset, dev, inode, name;
        in >> range >> perms >> offset >> dev >> inode;
        // Takes the rest of the line, since a mapped file's name may contain spaces; for an
        // anonymous mapping it stays empty.
        std::getline(in >> std::ws, name);
        // Permissions look like "rw-p", with the write flag second.
        if (perms.size() < 2 || perms[1] != 'w')
            continue;
        Region region;
        const size_t dash = range.find('-');
        region.start = std::stoull(range.substr(0, dash), nullptr, 16);
        region.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        region.name = name;
        regions.push_back(region);
    }
    return regions;
}

} // namespace

MemoryScan scan_writable_memory(pid_t pid, const std::vector<Needle>& needles)
{
    MemoryScan scan;
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        throw std::runtime_error("cannot open the memory of " + std::to_string(pid));
    for (const Region& region : writable_regions(pid)) {
        if (region.end - region.start > kLargestScannedRegion) {
            scan.skipped.push_back({region.start, region.end - region.start, region.name});
            continue;
        }
        std::string bytes(region.end - region.start, '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            // One pread may return less than asked for, so the loop goes on from where the last
            // one ended.
            const ssize_t got = pread(mem, bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(region.start + done));
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        // A mapping read only in part is listed as unreadable, yet the part that was read is still
        // searched and counted.
        if (done < bytes.size()) {
            scan.unreadable.push_back(region.name);
            bytes.resize(done);
        }
        ++scan.regions;
        scan.bytes_read += done;
        for (const Needle& needle : needles) {
            // An empty string would be found at every position.
            if (needle.bytes.empty())
                continue;
            // Moving on by one byte also finds overlapping matches: "aa" in "aaa" is reported at
            // offsets 0 and 1.
            for (size_t at = bytes.find(needle.bytes); at != std::string::npos;
                 at = bytes.find(needle.bytes, at + 1))
                scan.hits.push_back({needle.name, region.start + at, region.name});
        }
    }
    close(mem);
    return scan;
}

std::vector<Needle> key_needles(const std::string& name, const std::vector<uint8_t>& key)
{
    static const char upper[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    std::string raw(key.begin(), key.end()), up, low;
    for (uint8_t b : key) {
        // High half first: 0x3f becomes "3F" here and "3f" below.
        up += upper[b >> 4];
        up += upper[b & 15];
        low += lower[b >> 4];
        low += lower[b & 15];
    }
    return {{name + " raw", raw}, {name + " text", up}, {name + " lower-case text", low}};
}

} // namespace tandrel::test
