// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "scene.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

namespace tandrel::test::reliability {

LinkKey random_key(uint32_t seed)
{
    // The same seed gives the same key. The multiplier is odd, so different seeds start from
    // different states even when the product wraps.
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    LinkKey key;
    for (uint8_t& b : key) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 11);
    }
    return key;
}

std::vector<uint8_t> key_bytes(const LinkKey& key)
{
    return {key.begin(), key.end()};
}

std::string program()
{
    // A variable that is set but empty counts as unset.
    const char* other = getenv("TANDREL_RELIABILITY_PROGRAM");
    return other != nullptr && *other != '\0' ? other : TANDREL_BINARY;
}

Scene::Scene()
{
    const Address addresses[kDevices] = {kDeviceA, kDeviceB, kDeviceC};
    for (int i = 0; i < kDevices; ++i) {
        Device d;
        d.address = addresses[i];
        d.old_key = random_key(100 + static_cast<uint32_t>(i));
        d.new_key = random_key(200 + static_cast<uint32_t>(i));
        d.old_info = info_with_key(key_text(d.old_key));
        d.new_info = info_with_key(key_text(d.new_key));
        d.had_backup = i == 1;
        d.oldest = d.had_backup ? info_with_key(key_text(random_key(300))) : d.old_info;
        add_info(d.address, d.old_info);
        key(static_cast<size_t>(i), d.address, d.new_key);
        devices.push_back(d);
        if (d.had_backup)
            write_file(backup(d), d.oldest, 0600);
    }
    program = reliability::program();
    // For the runs that do not go through run().
    bond.write_to(bond_path);
}

RunResult Scene::run(RunOptions options)
{
    options.hci = one_adapter();
    options.count_from = walk_start(bond_path);
    without_leak_search(options);
    return test::Scene::run(options);
}

std::string Scene::leave_second_name_of_backup()
{
    const Device& d = devices[1];
    const std::string name = dir(d) + "/.tandrel-77-0";
    if (!d.had_backup || link(backup(d).c_str(), name.c_str()) != 0)
        ADD_FAILURE() << "cannot link " << name;
    return name;
}

void without_no_replace_rename(RunOptions& options, int error)
{
    // One fault per device that may need a backup.
    for (int nth = 1; nth <= kDevices; ++nth)
        options.faults.push_back({"renameat2", nth, error});
}

std::string relative(const Scene& scene, const std::string& path)
{
    // The path must lie below the root: with root /tmp/s, /tmp/s/a/info gives a/info. The root
    // itself makes substr throw.
    return path.substr(scene.store.root().size() + 1);
}

bool renamed_before(const Scene& scene, const RunResult& run, int device, const std::string& target,
                    int position)
{
    // A failed rename doesn't count, but the linkat that replaces it does. The call at position
    // itself is excluded.
    for (const TracedCall& c : run.trace)
        if (c.position > 0 && c.position < position && c.injected_error == 0 &&
            (c.call == "renameat" || c.call == "renameat2" || c.call == "linkat") && c.path2 == target &&
            device_of(scene, c) == device)
            return true;
    return false;
}

int device_of(const Scene& scene, const TracedCall& call)
{
    for (int i = 0; i < kDevices; ++i) {
        const std::string dir = scene.dir(scene.devices[static_cast<size_t>(i)]);
        // A descriptor of the device directory or of a file in it, or the
        // directory named relative to the adapter's.
        const std::string named = call.fd_path + "/" + call.path;
        // The added slash stops a directory whose name merely begins with dir from matching.
        for (const std::string* p : {&call.fd_path, &call.fd2_path, &named})
            if (*p == dir || p->rfind(dir + "/", 0) == 0)
                return i;
    }
    return -1;
}

std::string describe(const TracedCall& c)
{
    std::ostringstream out;
    out << "#" << c.position << " " << c.call << "(";
    if (c.fd != -1)
        out << (c.fd == AT_FDCWD ? std::string("AT_FDCWD") : std::to_string(c.fd)) << "=" << c.fd_path;
    if (!c.path.empty() || c.call == "newfstatat")
        out << ", \"" << c.path << "\"";
    if (c.fd2 != -1)
        out << ", " << c.fd2 << "=" << c.fd2_path;
    if (!c.path2.empty())
        out << ", \"" << c.path2 << "\"";
    // Mode is printed in octal, as 0600, and the stream returns to decimal for the error below.
    out << std::hex << ", flags 0x" << c.flags << ", mode 0" << std::oct << c.mode << std::dec << ")";
    if (c.injected_error)
        out << " failed with " << c.injected_error;
    if (c.killed)
        out << " killed";
    return out.str();
}

std::string describe(const std::vector<TracedCall>& trace)
{
    std::string out;
    for (const TracedCall& c : trace)
        out += describe(c) + "\n";
    return out;
}

} // namespace tandrel::test::reliability
