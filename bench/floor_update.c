// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
/* The floor for the update case: for every device it makes the four fsync
 * calls a first update needs, on a file of the info file's size, and only
 * what those calls need to have the same work to do (a new file written
 * under a temporary name, renamed into place, then its directory synced).
 * It reads nothing, checks nothing and copies no owner or mode.
 *
 * usage: floor-update ADAPTER_DIR SIZE DEVICE...
 * Every DEVICE directory below ADAPTER_DIR gets a file "info.before-tandrel"
 * and a new "info", both SIZE bytes. Exit status 1 on any failure. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static char content[65536];

static int write_synced(int dir, const char *name, size_t size)
{
    int fd = openat(dir, ".floor-tmp", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int ok = write(fd, content, size) == (ssize_t)size && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || renameat(dir, ".floor-tmp", dir, name) != 0)
        return -1;
    return fsync(dir);
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    size_t size = strtoul(argv[2], NULL, 10);
    if (size == 0 || size > sizeof content)
        return 2;
    int adapter = open(argv[1], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (adapter < 0)
        return 1;
    for (int i = 3; i < argc; ++i) {
        int dir = openat(adapter, argv[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0 || write_synced(dir, "info.before-tandrel", size) != 0 ||
            write_synced(dir, "info", size) != 0)
            return 1;
        close(dir);
    }
    return 0;
}
