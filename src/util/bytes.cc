/*
 * Wipes with explicit_bzero, as a plain memset before a free could be dropped.
 */
#include "util/bytes.h"

#include <string.h>

namespace tandrel {

void wipe(void* data, size_t size)
{
    explicit_bzero(data, size);
}

}  // namespace tandrel
