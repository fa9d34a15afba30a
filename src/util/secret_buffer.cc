// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "util/secret_buffer.h"

#include <cstdlib>

#include "util/bytes.h"

namespace tandrel {

SecretBuffer::SecretBuffer(size_t size) : data_(static_cast<uint8_t*>(std::malloc(size))), size_(data_ ? size : 0)
{
}

bool SecretBuffer::allocate(size_t size)
{
    // A second block would replace the first one unwiped, so the call is refused and the buffer
    // stays as it was.
    if (data_ != nullptr)
        return false;
    data_ = static_cast<uint8_t*>(std::malloc(size));
    size_ = data_ ? size : 0;
    return data_ != nullptr;
}

SecretBuffer::~SecretBuffer()
{
    if (data_ == nullptr)
        return;
    wipe(data_, size_);
    std::free(data_);
}

}  // namespace tandrel
