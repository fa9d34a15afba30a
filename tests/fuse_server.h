// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// A FUSE file system that looks as if another user had mounted it: root
// mounts it with mount(2) straight on an open /dev/fuse, with the user_id=
// and group_id= it is given, and serves it from a thread of the test. Its
// root is a directory of root's, mode 0755, holding one file of root's, mode
// 0600, with the given content: what a user's server can claim.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::test {

// Whether this machine has /dev/fuse at all.
bool fuse_available();

class FuseMount {
public:
    // Mounts at `point` (which must exist) a root directory holding `name`
    // with `content`; check mounted() after.
    FuseMount(const std::string& point, uid_t user_id, const std::string& name, std::vector<uint8_t> content,
              const std::string& source = "tandrel-fuse");
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    void serve();

    std::string point_;
    std::string name_;
    std::vector<uint8_t> content_;
    int fd_ = -1;
    bool mounted_ = false;
    std::string error_;
    std::thread server_;
};

// Runs the rest of this process in a mount namespace of its own, whose
// mounts no other process sees; false if it cannot.
bool in_private_mount_namespace();

}  // namespace tandrel::test
