// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// An info file that grows while tandrel reads it is being written by
// another process (the daemon, an administrator's editor). Written back
// with only the bytes its status promised, it would lose what they added:
// the device fails and its info is left exactly as the other writer left
// it.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "scene.h"

using namespace tandrel::test;

namespace {

TEST(GrownInfo, IsLeftAsTheOtherWriterLeftIt)
{
    Scene scene;
    scene.key(0, kDevice, kNewKey);
    const std::string info = scene.add_info(kDevice, info_with_key(key_text(kOldKey)));
    const std::string added = "[ConnectionParameters]\nMinInterval=6\n";

    RunOptions options{one_adapter()};
    options.count_from = walk_start(scene.bond_path);
    // Once tandrel has taken info's status, before its first read of it.
    options.at_call = [&](const TracedCall& c) {
        if (c.call == "read" && c.fd_path == info && read_file(info).find(added) == std::string::npos)
            write_file(info, read_file(info) + added);
    };
    const RunResult run = scene.run(options);

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(info), info_with_key(key_text(kOldKey)) + added);
    EXPECT_FALSE(exists(info + ".before-tandrel"));
}

}  // namespace
