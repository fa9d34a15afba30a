// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
/* pc-log: reads a dm-log-writes log device and replays it.
 *
 * The log: sector 0 holds the super block {le64 magic, le64 version,
 * le64 nr_entries, le32 sectorsize}; from sector 1 on, each entry is one
 * header sector {le64 sector, le64 nr_sectors, le64 flags, le64 data_len}
 * (a mark's text follows those 32 bytes) and then nr_sectors sectors of data
 * (none for a discard or a mark). Sectors are the data device's logical
 * blocks.
 *
 *   pc-log plan LOG MODE SEED     prints the figures and the states to check
 *   pc-log dump LOG               prints one line per entry
 *   pc-log apply LOG DEV FROM TO  writes entries FROM..TO-1 onto DEV
 *   pc-log apply LOG DEV -l I,J,...  writes just the entries listed
 *
 * A state is a prefix of the log that ends at a FLUSH or FUA entry, or a
 * torn state: the target logs a plain write only when the next FLUSH
 * completes, just before that FLUSH's entry, so a power cut before that FLUSH
 * completes leaves everything before that batch of writes plus any subset of
 * it. Only those batches are varied: other states cannot happen on real
 * hardware. MODE "sample:N" takes N torn states with a fixed seed; "all"
 * takes every subset of each batch of up to ALL_MAX writes and a fixed-seed
 * sample of ALL_SAMPLE subsets of a larger one. States start at the mark
 * "populated". */
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define LOG_MAGIC 0x6a736677736872ULL
#define FLAG_FLUSH 1u
#define FLAG_FUA 2u
#define FLAG_DISCARD 4u
#define FLAG_MARK 8u
#define ALL_MAX 10
#define ALL_SAMPLE 256

struct entry {
    uint64_t sector, nr_sectors, flags, data_len;
    uint64_t data_offset; /* byte offset of the data in the log */
    char mark[64];
};

static struct entry *entries;
static uint64_t nr_entries;
static uint32_t sectorsize;

static void fail(const char *what)
{
    fprintf(stderr, "pc-log: %s: %s\n", what, errno ? strerror(errno) : "invalid");
    exit(1);
}

static uint64_t le64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

static void read_exact(int fd, void *buf, size_t size, uint64_t offset)
{
    unsigned char *p = buf;
    while (size > 0) {
        ssize_t n = pread(fd, p, size, (off_t)offset);
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            fail("short read of the log");
        }
        p += n;
        size -= (size_t)n;
        offset += (uint64_t)n;
    }
}

static void write_exact(int fd, const void *buf, size_t size, uint64_t offset)
{
    const unsigned char *p = buf;
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, (off_t)offset);
        if (n <= 0)
            fail("write to the device");
        p += n;
        size -= (size_t)n;
        offset += (uint64_t)n;
    }
}

static int open_log(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(path);
    /* What the target wrote went around this device's page cache. */
    ioctl(fd, BLKFLSBUF, 0);
    unsigned char super[32];
    read_exact(fd, super, sizeof super, 0);
    errno = 0;
    if (le64(super) != LOG_MAGIC || le64(super + 8) != 1)
        fail("no dm-log-writes super block");
    nr_entries = le64(super + 16);
    sectorsize = (uint32_t)le64(super + 24) & 0xffffffffu;
    if (sectorsize < 512 || sectorsize > 65536 || (sectorsize & (sectorsize - 1)))
        fail("bad sector size in the super block");
    entries = calloc(nr_entries ? nr_entries : 1, sizeof *entries);
    if (!entries)
        fail("out of memory");
    uint64_t pos = sectorsize;
    unsigned char *header = malloc(sectorsize);
    if (!header)
        fail("out of memory");
    for (uint64_t i = 0; i < nr_entries; ++i) {
        struct entry *e = &entries[i];
        read_exact(fd, header, sectorsize, pos);
        e->sector = le64(header);
        e->nr_sectors = le64(header + 8);
        e->flags = le64(header + 16);
        e->data_len = le64(header + 24);
        e->data_offset = pos + sectorsize;
        pos += sectorsize;
        if (e->flags & FLAG_MARK) {
            size_t len = e->data_len < sizeof e->mark - 1 ? (size_t)e->data_len : sizeof e->mark - 1;
            if (len > sectorsize - 32u)
                len = sectorsize - 32u;
            memcpy(e->mark, header + 32, len);
        } else if (!(e->flags & FLAG_DISCARD)) {
            pos += e->nr_sectors * sectorsize;
        }
    }
    free(header);
    return fd;
}

static uint64_t find_mark(const char *label)
{
    for (uint64_t i = 0; i < nr_entries; ++i)
        if ((entries[i].flags & FLAG_MARK) && strcmp(entries[i].mark, label) == 0)
            return i;
    fprintf(stderr, "pc-log: no mark \"%s\" in the log\n", label);
    exit(1);
}

static void apply_entry(int log, int dev, uint64_t i)
{
    static unsigned char chunk[1 << 20];
    struct entry *e = &entries[i];
    if (e->flags & FLAG_MARK)
        return;
    uint64_t left = e->nr_sectors * sectorsize;
    uint64_t from = e->data_offset, to = e->sector * sectorsize;
    if (e->flags & FLAG_DISCARD)
        memset(chunk, 0, sizeof chunk);
    while (left > 0) {
        size_t n = left < sizeof chunk ? (size_t)left : sizeof chunk;
        if (!(e->flags & FLAG_DISCARD)) {
            read_exact(log, chunk, n, from);
            from += n;
        }
        write_exact(dev, chunk, n, to);
        to += n;
        left -= n;
    }
}

/* xorshift64*: the same states on every run and every machine. */
static uint64_t rng_state;
static uint64_t rng(void)
{
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return rng_state * 2685821657736338717ULL;
}

struct batch {
    uint64_t first, count, flush; /* the writes first..first+count-1, then the FLUSH entry */
};

static char **seen;
static size_t nr_seen, cap_seen;

/* Prints a torn state unless the same one was printed already; the subset is
 * given as one byte per write of the batch. */
static int torn_state(const struct batch *b, const unsigned char *chosen, unsigned long number)
{
    uint64_t taken = 0;
    for (uint64_t k = 0; k < b->count; ++k)
        taken += chosen[k];
    /* Nothing taken is the state before the batch; everything taken without
     * data in the FLUSH is the state at the FLUSH: both are checked anyway. */
    if (taken == 0 || (taken == b->count && entries[b->flush].nr_sectors == 0))
        return 0;
    size_t size = 24 * (size_t)taken + 1, used = 0;
    char *list = malloc(size);
    if (!list)
        fail("out of memory");
    list[0] = '\0';
    for (uint64_t k = 0; k < b->count; ++k)
        if (chosen[k])
            used += (size_t)snprintf(list + used, size - used, "%s%" PRIu64, used ? "," : "", b->first + k);
    for (size_t s = 0; s < nr_seen; ++s)
        if (strcmp(seen[s], list) == 0) {
            free(list);
            return 0;
        }
    if (nr_seen == cap_seen) {
        cap_seen = cap_seen ? 2 * cap_seen : 64;
        seen = realloc(seen, cap_seen * sizeof *seen);
        if (!seen)
            fail("out of memory");
    }
    seen[nr_seen++] = list;
    printf("STATE t%" PRIu64 "-%lu %" PRIu64 " %s\n", b->flush, number, b->first, list);
    return 1;
}

static void plan(const char *mode, uint64_t seed)
{
    uint64_t flushes = 0, fua = 0, marks = 0, discards = 0, data = 0;
    for (uint64_t i = 0; i < nr_entries; ++i) {
        uint64_t f = entries[i].flags;
        flushes += !!(f & FLAG_FLUSH);
        fua += !!(f & FLAG_FUA);
        marks += !!(f & FLAG_MARK);
        discards += !!(f & FLAG_DISCARD);
        data += !(f & (FLAG_MARK | FLAG_DISCARD)) && entries[i].nr_sectors > 0;
    }
    uint64_t populated = find_mark("populated"), start = find_mark("start"), end = find_mark("end");
    uint64_t run_flushes = 0;
    for (uint64_t i = start + 1; i < end; ++i)
        run_flushes += !!(entries[i].flags & FLAG_FLUSH);

    struct batch *batches = calloc(nr_entries ? nr_entries : 1, sizeof *batches);
    size_t nr_batches = 0;
    uint64_t largest = 0;
    for (uint64_t i = populated + 1; i < nr_entries; ++i) {
        if (!(entries[i].flags & FLAG_FLUSH))
            continue;
        uint64_t first = i;
        while (first > populated + 1 &&
               !(entries[first - 1].flags & (FLAG_FLUSH | FLAG_FUA | FLAG_MARK)))
            --first;
        if (first == i)
            continue;
        batches[nr_batches++] = (struct batch){first, i - first, i};
        if (i - first > largest)
            largest = i - first;
    }
    printf("SUMMARY entries=%" PRIu64 " data_writes=%" PRIu64 " flushes=%" PRIu64 " fua=%" PRIu64
           " discards=%" PRIu64 " marks=%" PRIu64 " populated=%" PRIu64 " start=%" PRIu64
           " end=%" PRIu64 " run_flushes=%" PRIu64 " batches=%zu largest_batch=%" PRIu64 "\n",
           nr_entries, data, flushes, fua, discards, marks, populated, start, end, run_flushes,
           nr_batches, largest);

    /* States are printed in the order of the log prefix they start from, so
     * the replay onto the base copy only ever moves forward. */
    rng_state = seed * 0x9E3779B97F4A7C15ULL + 1;
    unsigned char *chosen = malloc(largest ? largest : 1);
    unsigned long sample = 0;
    int all = strcmp(mode, "all") == 0;
    if (!all && (strncmp(mode, "sample:", 7) != 0 || (sample = strtoul(mode + 7, NULL, 10)) == 0)) {
        fprintf(stderr, "pc-log: mode is all or sample:N\n");
        exit(2);
    }
    /* In sample mode, how many torn states each batch gets, drawn up front. */
    unsigned long *quota = calloc(nr_batches ? nr_batches : 1, sizeof *quota);
    size_t *eligible = calloc(nr_batches ? nr_batches : 1, sizeof *eligible), nr_eligible = 0;
    for (size_t k = 0; k < nr_batches; ++k)
        if (batches[k].count > 1 || entries[batches[k].flush].nr_sectors > 0)
            eligible[nr_eligible++] = k;
    if (!all && nr_eligible > 0)
        for (unsigned long k = 0; k < sample; ++k)
            quota[eligible[rng() % nr_eligible]]++;

    size_t next_batch = 0;
    for (uint64_t i = populated + 1; i < nr_entries; ++i) {
        for (; next_batch < nr_batches && batches[next_batch].first <= i; ++next_batch) {
            const struct batch *b = &batches[next_batch];
            unsigned long number = 0;
            if (all && b->count <= ALL_MAX) {
                for (uint64_t mask = 1; mask < (1ULL << b->count); ++mask) {
                    for (uint64_t k = 0; k < b->count; ++k)
                        chosen[k] = (mask >> k) & 1;
                    number += (unsigned long)torn_state(b, chosen, number);
                }
            } else {
                unsigned long want = all ? ALL_SAMPLE : quota[next_batch];
                for (unsigned long tries = 0; number < want && tries < 20 * want + 20; ++tries) {
                    for (uint64_t k = 0; k < b->count; ++k)
                        chosen[k] = rng() & 1;
                    number += (unsigned long)torn_state(b, chosen, number);
                }
            }
        }
        if (entries[i].flags & (FLAG_FLUSH | FLAG_FUA))
            printf("STATE f%" PRIu64 " %" PRIu64 " -\n", i, i + 1);
    }
}

static void apply(const char *log_path, const char *dev_path, int argc, char **argv)
{
    int log = open_log(log_path);
    int dev = open(dev_path, O_RDWR | O_CLOEXEC);
    if (dev < 0)
        fail(dev_path);
    if (argc == 2 && strcmp(argv[0], "-l") == 0) {
        char *p = argv[1];
        while (*p) {
            char *endp;
            uint64_t i = strtoull(p, &endp, 10);
            if (endp == p || i >= nr_entries)
                fail("bad entry list");
            apply_entry(log, dev, i);
            p = *endp == ',' ? endp + 1 : endp;
        }
    } else if (argc == 2) {
        uint64_t from = strtoull(argv[0], NULL, 10), to = strtoull(argv[1], NULL, 10);
        if (from > to || to > nr_entries)
            fail("bad entry range");
        for (uint64_t i = from; i < to; ++i)
            apply_entry(log, dev, i);
    } else {
        fprintf(stderr, "pc-log: apply LOG DEV FROM TO | apply LOG DEV -l LIST\n");
        exit(2);
    }
    /* The device is read next by another block device stacked on it. */
    if (fsync(dev) != 0)
        fail("fsync of the device");
    close(dev);
    close(log);
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "plan") == 0) {
        open_log(argv[2]);
        plan(argv[3], strtoull(argv[4], NULL, 10));
        return fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 3 && strcmp(argv[1], "dump") == 0) {
        open_log(argv[2]);
        for (uint64_t i = 0; i < nr_entries; ++i)
            printf("%" PRIu64 " sector %" PRIu64 " count %" PRIu64 " flags %" PRIu64 "%s%s\n", i,
                   entries[i].sector, entries[i].nr_sectors, entries[i].flags,
                   entries[i].flags & FLAG_MARK ? " mark " : "", entries[i].mark);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 4 && strcmp(argv[1], "apply") == 0) {
        apply(argv[2], argv[3], argc - 4, argv + 4);
        return 0;
    }
    fprintf(stderr, "usage: pc-log plan LOG MODE SEED | dump LOG | apply LOG DEV FROM TO | apply LOG DEV -l LIST\n");
    return 2;
}
