// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "store/store_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>

#include <utility>

#include "util/io.h"

namespace tandrel {
namespace {

// With a trailing slash Linux resolves a final symbolic link even under
// O_NOFOLLOW, so the root is opened by its name without them ("/" stays
// "/"): "link/" is refused like "link". 0, or the -errno of the open.
int open_root(const char* root, UniqueFd& dir)
{
    size_t length = strlen(root);
    while (length > 1 && root[length - 1] == '/')
        --length;
    char trimmed[PATH_MAX];
    if (length >= sizeof trimmed)
        return -ENAMETOOLONG;
    memcpy(trimmed, root, length);
    trimmed[length] = '\0';
    return open_directory(AT_FDCWD, trimmed, dir);
}

}  // namespace

// Each of root, var and lib is closed as soon as the next directory is open;
// bluetooth stays open, for the adapter's directory below it.
StepError<StoreStep> open_bluetooth_dir(const char* root, StoreDirs& dirs)
{
    UniqueFd dir;
    if (int r = open_root(root, dir); r < 0)
        return step_result(StoreStep::Root, r);
    constexpr struct {
        const char* name;
        StoreStep step;
    } kPath[] = {{"var", StoreStep::Var}, {"lib", StoreStep::Lib}, {"bluetooth", StoreStep::Bluetooth}};
    for (const auto& part : kPath) {
        UniqueFd next;
        if (int r = open_directory(dir.get(), part.name, next); r < 0)
            return step_result(part.step, r);
        dir = std::move(next);
    }
    dirs.bluetooth = std::move(dir);
    return no_failure<StoreStep>();
}

StepError<StoreStep> open_adapter_dir(const char* address, StoreDirs& dirs)
{
    return step_result(StoreStep::AdapterDir, open_directory(dirs.bluetooth.get(), address, dirs.adapter));
}

}  // namespace tandrel
