#include <errno.h>
#include <unistd.h>

#include "store/replace.h"

namespace tandrel {

int sync_written_file(int fd)
{
    return fsync(fd) == 0 ? 0 : -errno;
}

} // namespace tandrel
