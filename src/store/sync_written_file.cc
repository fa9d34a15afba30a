/*
 * Flushes a written file with fsync and returns 0 or its negative errno.
 */
#include <errno.h>
#include <unistd.h>

#include "store/replace.h"

namespace tandrel {

int sync_written_file(int fd)
{
    return call_result(fsync(fd));
}

}  // namespace tandrel
