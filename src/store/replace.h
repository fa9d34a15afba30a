// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include "store/writer.h"
#include "util/secret_buffer.h"

namespace tandrel {

// The writer that makes the update: makes sure the device has a complete
// backup of info's `content`, then puts the new key in the content and
// writes it to a new file that takes the place of info.
WriteResult replace_key(const DeviceUpdate& update, SecretBuffer& content);

// Makes a written file durable before it is given its name. A function of
// its own so that the power-cut harness's self-test can link a build that
// leaves this out and show that the harness catches it.
int sync_written_file(int fd);

}  // namespace tandrel
