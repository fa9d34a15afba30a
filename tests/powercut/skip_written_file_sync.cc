// Linked into tandrel-nofsync in place of the real one: the power-cut
// harness's self-test needs a program that renames a file before its
// content is durable, to show that the harness catches exactly that.

#include "store/replace.h"

namespace tandrel {

int sync_written_file(int)
{
    return 0;
}

} // namespace tandrel
