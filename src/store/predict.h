// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include "store/writer.h"
#include "util/secret_buffer.h"

namespace tandrel {

// The writer that only predicts: runs the preconditions of replace_key's
// steps (an existing backup, an immutable or append-only directory or info,
// and what the kernel decides for this process: the device directory's
// write permission, the owner, group and mode the new file must get)
// without writing anything, and names the step that would fail. It leaves
// the content alone. Only tandrel-explain links it.
WriteResult predict_update(const DeviceUpdate& update, SecretBuffer& content);

}  // namespace tandrel
