// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
/* pc-dm: the few device-mapper operations the power-cut guest needs, issued
 * as ioctls on /dev/mapper/control (the guest has no dmsetup):
 *   pc-dm create NAME "START LENGTH TARGET PARAMS..."   one-target table, resumed
 *   pc-dm message NAME TEXT...                          a message to sector 0's target
 *   pc-dm remove NAME
 *   pc-dm btrfs-forget                                  drop every unmounted btrfs device
 * create makes /dev/mapper/NAME itself, since no udev runs in the guest. */
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <linux/dm-ioctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#define BUFFER_SIZE 16384

static int control = -1;
static _Alignas(8) char buffer[BUFFER_SIZE];

static struct dm_ioctl *start(const char *name)
{
    struct dm_ioctl *io = (struct dm_ioctl *)buffer;
    memset(buffer, 0, sizeof buffer);
    io->version[0] = DM_VERSION_MAJOR;
    io->version[1] = 0;
    io->version[2] = 0;
    io->data_size = sizeof buffer;
    io->data_start = sizeof *io;
    if (name) {
        if (strlen(name) >= DM_NAME_LEN) {
            fprintf(stderr, "pc-dm: name too long: %s\n", name);
            exit(1);
        }
        strcpy(io->name, name);
    }
    return io;
}

static void call(unsigned long request, const char *what, const char *name)
{
    if (ioctl(control, request, buffer) != 0) {
        fprintf(stderr, "pc-dm: %s %s: %s\n", what, name ? name : "", strerror(errno));
        exit(1);
    }
}

static void node_path(char *path, size_t size, const char *name)
{
    snprintf(path, size, "/dev/mapper/%s", name);
}

static void create(const char *name, const char *table)
{
    unsigned long long first, length;
    char type[DM_MAX_TYPE_NAME];
    int used = 0;
    if (sscanf(table, "%llu %llu %15s %n", &first, &length, type, &used) != 3 || used == 0) {
        fprintf(stderr, "pc-dm: bad table line: %s\n", table);
        exit(1);
    }
    const char *params = table + used;

    struct dm_ioctl *io = start(name);
    call(DM_DEV_CREATE, "create", name);
    dev_t dev = (dev_t)io->dev;

    io = start(name);
    struct dm_target_spec *target = (struct dm_target_spec *)(buffer + io->data_start);
    target->sector_start = first;
    target->length = length;
    strcpy(target->target_type, type);
    char *text = (char *)(target + 1);
    if ((size_t)(text - buffer) + strlen(params) + 1 > sizeof buffer) {
        fprintf(stderr, "pc-dm: table too long\n");
        exit(1);
    }
    strcpy(text, params);
    target->next = 0;
    io->target_count = 1;
    call(DM_TABLE_LOAD, "load", name);

    /* Without DM_SUSPEND_FLAG this resumes, which makes the loaded table live. */
    start(name);
    call(DM_DEV_SUSPEND, "resume", name);

    char path[128];
    node_path(path, sizeof path, name);
    unlink(path);
    if (mknod(path, S_IFBLK | 0600, dev) != 0) {
        fprintf(stderr, "pc-dm: mknod %s: %s\n", path, strerror(errno));
        exit(1);
    }
}

static void message(const char *name, int argc, char **argv)
{
    struct dm_ioctl *io = start(name);
    struct dm_target_msg *msg = (struct dm_target_msg *)(buffer + io->data_start);
    msg->sector = 0;
    size_t used = (size_t)(msg->message - buffer);
    for (int i = 0; i < argc; ++i) {
        size_t len = strlen(argv[i]);
        if (used + len + 2 > sizeof buffer) {
            fprintf(stderr, "pc-dm: message too long\n");
            exit(1);
        }
        if (i > 0)
            buffer[used++] = ' ';
        memcpy(buffer + used, argv[i], len);
        used += len;
    }
    buffer[used] = '\0';
    call(DM_TARGET_MSG, "message", name);
}

static void remove_device(const char *name)
{
    start(name);
    call(DM_DEV_REMOVE, "remove", name);
    char path[128];
    node_path(path, sizeof path, name);
    unlink(path);
}

/* BTRFS_IOC_FORGET_DEV with an empty name: btrfs keeps every device it has
 * seen, and refuses a device whose file system it already knows at a newer
 * generation, which is what each replayed state is. */
struct btrfs_vol_args {
    int64_t fd;
    char name[4088];
};
#define BTRFS_FORGET_DEV _IOW(0x94, 5, struct btrfs_vol_args)

static void btrfs_forget(void)
{
    static struct btrfs_vol_args args;
    int fd = open("/dev/btrfs-control", O_RDWR | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, BTRFS_FORGET_DEV, &args) != 0) {
        fprintf(stderr, "pc-dm: btrfs forget: %s\n", strerror(errno));
        exit(1);
    }
    close(fd);
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "btrfs-forget") == 0) {
        btrfs_forget();
        return 0;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: pc-dm create NAME TABLE | message NAME TEXT... | remove NAME | btrfs-forget\n");
        return 2;
    }
    control = open("/dev/mapper/control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        fprintf(stderr, "pc-dm: /dev/mapper/control: %s\n", strerror(errno));
        return 1;
    }
    if (strcmp(argv[1], "create") == 0 && argc == 4)
        create(argv[2], argv[3]);
    else if (strcmp(argv[1], "message") == 0 && argc >= 4)
        message(argv[2], argc - 3, argv + 3);
    else if (strcmp(argv[1], "remove") == 0 && argc == 3)
        remove_device(argv[2]);
    else {
        fprintf(stderr, "pc-dm: bad arguments\n");
        return 2;
    }
    return 0;
}
