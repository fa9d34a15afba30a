// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace tandrel {

// A heap buffer of exactly the requested size for bytes that may hold key
// material. It is wiped before it is freed and can be neither copied nor
// moved, so exactly one wipe covers every byte ever stored in it. One that
// starts empty is given its size once, by allocate().
class SecretBuffer {
public:
    SecretBuffer() : data_(nullptr), size_(0) {}
    explicit SecretBuffer(size_t size);
    bool allocate(size_t size);
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer();

    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_;
    size_t size_;
};

}  // namespace tandrel
