// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// key_keeper KEYFILE: reads a 16-byte key and keeps it on purpose until it
// exits: raw in its data, on its heap and on its stack, as upper-case text
// on its stack and as lower-case text on its heap. The memory search must
// find every one of them, or it cannot be trusted to find nothing elsewhere.

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

uint8_t kept_in_data[16] = {1};

void to_text(const uint8_t* key, char* text, const char* digits)
{
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = digits[key[i] >> 4];
        text[2 * i + 1] = digits[key[i] & 15];
    }
    text[32] = '\0';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    uint8_t key[16];
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, key, sizeof key) != static_cast<ssize_t>(sizeof key))
        return 3;
    close(fd);

    memcpy(kept_in_data, key, sizeof key);
    auto* on_heap = static_cast<uint8_t*>(malloc(64));
    auto* lower_on_heap = static_cast<char*>(malloc(64));
    char upper_on_stack[33];
    if (on_heap == nullptr || lower_on_heap == nullptr)
        return 4;
    memcpy(on_heap, key, sizeof key);
    to_text(key, lower_on_heap, "0123456789abcdef");
    to_text(key, upper_on_stack, "0123456789ABCDEF");
    // Keeps every copy alive and written out to memory until the exit,
    // which happens inside this frame.
    asm volatile("" : : "r"(kept_in_data), "r"(key), "r"(on_heap), "r"(lower_on_heap), "r"(upper_on_stack) : "memory");
    exit(0);
}
