// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// No key material outlives its use: when the program makes its exit_group
// call, every writable page it has (heap, stack with its dead frames, data)
// is searched for every key of the run, raw and as text in both cases. In
// the sanitizer build AddressSanitizer's shadow is left out (see
// kLargestScannedRegion): it holds no data, only whether memory may be used.

#include <errno.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_scan.h"
#include "scene.h"

namespace tandrel::test::reliability {
namespace {

struct Searched {
    RunResult run;
    MemoryScan scan;
};

Searched run_and_search(const std::string& path, const std::vector<std::string>& args,
                        const std::vector<Needle>& needles, RunOptions options = {})
{
    Searched out;
    options.at_exit = [&](pid_t pid) { out.scan = scan_writable_memory(pid, needles); };
    without_leak_search(options);
    // A dynamically linked program (the sanitizer build) resolves a library
    // function the first time it calls it, and the loader's resolver saves
    // the vector registers on the stack meanwhile. Those can hold key bytes
    // the program has just copied (the first fchown after a key went into
    // the new info text left it there), a copy it cannot wipe and that the
    // static program never makes: every symbol is resolved at start here,
    // before any key is read. The static program ignores the variable.
    options.environment.push_back("LD_BIND_NOW=1");
    out.run = run_supervised(path, args, options);
    EXPECT_TRUE(out.run.exit_seen) << "the program never reached its exit, so nothing was searched";
    EXPECT_GT(out.scan.regions, 0u);
    EXPECT_TRUE(out.scan.unreadable.empty());
    // The only mappings too large to read may be AddressSanitizer's shadow,
    // two anonymous ones; the static program has none.
    EXPECT_EQ(out.scan.skipped.size(), kSanitized ? 2u : 0u);
    for (const SkippedRegion& region : out.scan.skipped)
        EXPECT_EQ(region.name, "") << "skipped " << region.size << " bytes of " << region.name;
    return out;
}

std::string describe(const MemoryScan& scan)
{
    std::string out;
    for (const MemoryHit& hit : scan.hits) {
        char address[32];
        snprintf(address, sizeof address, "%#llx", static_cast<unsigned long long>(hit.address));
        out += hit.needle + " at " + address + " in " + (hit.region.empty() ? "anonymous" : hit.region) + "\n";
    }
    return out;
}

bool found(const MemoryScan& scan, const std::string& needle, const std::string& region_suffix)
{
    for (const MemoryHit& hit : scan.hits)
        if (hit.needle == needle && hit.region.size() >= region_suffix.size() &&
            hit.region.compare(hit.region.size() - region_suffix.size(), region_suffix.size(), region_suffix) == 0)
            return true;
    return false;
}

// Where malloc's blocks are: the C library's heap, or, in the sanitizer
// build, the anonymous mappings of AddressSanitizer's allocator.
bool found_on_heap(const MemoryScan& scan, const std::string& needle)
{
    if (!kSanitized)
        return found(scan, needle, "[heap]");
    for (const MemoryHit& hit : scan.hits)
        if (hit.needle == needle && hit.region.empty())
            return true;
    return false;
}

// The control: a program that keeps a key in every kind of region.
TEST(KeyMemory, SearchFindsAKeyKeptOnPurpose)
{
    TempDir dir;
    const LinkKey key = random_key(999);
    write_file(dir / "key", std::string(key.begin(), key.end()));
    const Searched s = run_and_search(KEY_KEEPER, {dir / "key"}, key_needles("key", key_bytes(key)));
    ASSERT_EQ(s.run.exit_status, 0);
    SCOPED_TRACE(describe(s.scan));
    EXPECT_TRUE(found(s.scan, "key raw", "tandrel_key_keeper")) << "not found in the data";
    EXPECT_TRUE(found_on_heap(s.scan, "key raw"));
    EXPECT_TRUE(found(s.scan, "key raw", "[stack]"));
    EXPECT_TRUE(found(s.scan, "key text", "[stack]"));
    EXPECT_TRUE(found_on_heap(s.scan, "key lower-case text"));
}

struct Case {
    const char* name;
    bool check_mode;
    std::function<void(Scene&, std::vector<LinkKey>&)> prepare;  // may add keys to search for
    std::vector<Fault> faults;
    int want_status;
};

TEST(KeyMemory, NoKeyOutlivesItsUse)
{
    auto rewrite_bond = [](Scene& s, BondRecordBuilder b) { b.write_to(s.bond_path); };
    const Case cases[] = {
        {"check mode", true, nullptr, {}, 0},
        {"sync mode, three devices updated", false, nullptr, {}, 0},
        {"sync mode, writing the first device's new info fails", false, nullptr, {{"write", 2, -EIO}}, 1},
        {"sync mode, the second device's info cannot be read", false, nullptr, {{"read", 3, -EIO}}, 1},
        // Entries were added to the table before the rejection.
        {"bond file with a duplicate address", false,
         [&](Scene& s, std::vector<LinkKey>& keys) {
             BondRecordBuilder b;
             keys.push_back(random_key(400));
             b.add_device(0, s.devices[0].address, s.devices[0].new_key)
                 .add_device(1, s.devices[1].address, s.devices[1].new_key)
                 .add_device(2, s.devices[0].address, keys.back());
             rewrite_bond(s, b);
         },
         {}, 1},
        {"bond file whose occupied count is wrong", false,
         [&](Scene& s, std::vector<LinkKey>&) {
             BondRecordBuilder b;
             for (size_t i = 0; i < kDevices; ++i)
                 b.add_device(i, s.devices[i].address, s.devices[i].new_key);
             b.set_u32(bond::kOccupiedCount, 4);
             rewrite_bond(s, b);
         },
         {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::vector<LinkKey> keys;
        for (const Device& d : scene.devices) {
            keys.push_back(d.new_key);
            keys.push_back(d.old_key);
        }
        if (c.prepare)
            c.prepare(scene, keys);
        std::vector<Needle> needles;
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::vector<Needle> forms = key_needles("key " + std::to_string(i), key_bytes(keys[i]));
            needles.insert(needles.end(), forms.begin(), forms.end());
        }
        // The control: the bond file's path is in the program's arguments,
        // on its stack, so a search that finds nothing has looked there.
        needles.push_back({"control", scene.bond_path});

        RunOptions options;
        options.hci = one_adapter();
        options.count_from = walk_start(scene.bond_path);
        options.faults = c.faults;
        scene.check_mode = c.check_mode;
        const Searched s = run_and_search(program(), scene.arguments(), needles, options);
        EXPECT_EQ(s.run.exit_status, c.want_status);
        EXPECT_TRUE(found(s.scan, "control", "[stack]")) << "the search did not see the stack";
        int key_hits = 0;
        for (const MemoryHit& hit : s.scan.hits)
            key_hits += hit.needle != "control";
        EXPECT_EQ(key_hits, 0) << describe(s.scan);
        if (!c.check_mode && c.want_status == 0) {
            EXPECT_EQ(read_file(scene.info(scene.devices[0])), scene.devices[0].new_info);
        }
    }
}

const std::vector<std::string> kWithoutCapabilities = {"--bounding-set=-all", "--inh-caps=-all", "--"};

// Whether another process of the same user, with no more capabilities than
// the program, may read from the program's /proc entries that show its
// memory: the kernel refuses it exactly when the program made itself
// non-dumpable, which is also what keeps its memory out of a core file.
bool open_to_the_same_user(pid_t pid)
{
    std::vector<std::string> args = kWithoutCapabilities;
    for (const std::string& part : {std::string("/bin/sh"), std::string("-c"), "exec 3</proc/" + std::to_string(pid) + "/environ"})
        args.push_back(part);
    return run_program("/usr/bin/setpriv", args) == 0;
}

// Both programs, checked as they exit, having read keys; the key keeper,
// which does nothing about it, is the control. All run without capabilities,
// since a process may only look into one whose capabilities it holds too.
TEST(KeyMemory, NeitherProgramIsDumpableOnceItHoldsKeys)
{
    Scene scene;
    const LinkKey key = random_key(999);
    write_file(scene.files / "key", std::string(key.begin(), key.end()));
    struct Run {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        bool open;
    };
    const Run runs[] = {
        {"the key keeper", KEY_KEEPER, {scene.files / "key"}, true},
        {"tandrel", program(), {scene.bond_path, scene.store.root()}, false},
        {"tandrel, check mode", program(), {"--check", scene.bond_path}, false},
        {"tandrel-explain", TANDREL_EXPLAIN_BINARY, {scene.bond_path, scene.store.root()}, false},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        RunOptions options;
        options.hci = one_adapter();
        bool open = !r.open;
        options.at_exit = [&](pid_t pid) { open = open_to_the_same_user(pid); };
        without_leak_search(options);
        std::vector<std::string> args = kWithoutCapabilities;
        args.push_back(r.program);
        args.insert(args.end(), r.args.begin(), r.args.end());
        const RunResult run = run_supervised("/usr/bin/setpriv", args, options);
        EXPECT_TRUE(run.exit_seen);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(open, r.open);
    }
}

} // namespace
} // namespace tandrel::test::reliability
