// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "fuse_server.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

namespace tandrel::test {
namespace {

constexpr uint64_t kFileNode = 2;
constexpr size_t kReadBuffer = 1 << 20;  // more than a request with max_write data
constexpr uint32_t kMaxWrite = 1 << 16;

fuse_attr attributes(uint64_t node, size_t size)
{
    fuse_attr a{};
    a.ino = node;
    a.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0600);
    a.nlink = node == FUSE_ROOT_ID ? 2 : 1;
    a.size = node == FUSE_ROOT_ID ? 0 : size;
    a.uid = 0;
    a.gid = 0;
    a.blksize = 4096;
    return a;
}

}  // namespace

bool fuse_available()
{
    return access("/dev/fuse", F_OK) == 0;
}

bool in_private_mount_namespace()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

FuseMount::FuseMount(const std::string& point, uid_t user_id, const std::string& name, std::vector<uint8_t> content,
                     const std::string& source)
    : point_(point), name_(name), content_(std::move(content))
{
    fd_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("open /dev/fuse: ") + strerror(errno);
        return;
    }
    const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=" + std::to_string(user_id) +
                                ",group_id=" + std::to_string(user_id) + ",allow_other";
    if (mount(source.c_str(), point_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error_ = std::string("mount: ") + strerror(errno);
        return;
    }
    mounted_ = true;
    server_ = std::thread([this] { serve(); });
}

FuseMount::~FuseMount()
{
    // Unmounting ends the connection: the server's read then fails.
    if (mounted_)
        umount2(point_.c_str(), MNT_DETACH);
    if (server_.joinable())
        server_.join();
    if (fd_ >= 0)
        close(fd_);
}

void FuseMount::serve()
{
    std::vector<uint8_t> in(kReadBuffer);
    for (;;) {
        const ssize_t got = read(fd_, in.data(), in.size());
        if (got < 0 && (errno == EINTR || errno == ENOENT))
            continue;  // ENOENT: a request interrupted before it was read
        if (got < static_cast<ssize_t>(sizeof(fuse_in_header)))
            return;  // ENODEV: unmounted
        fuse_in_header h;
        memcpy(&h, in.data(), sizeof h);
        const uint8_t* arg = in.data() + sizeof h;
        std::vector<uint8_t> body;
        int error = 0;
        auto put = [&body](const auto& value) {
            const auto* p = reinterpret_cast<const uint8_t*>(&value);
            body.assign(p, p + sizeof value);
        };
        switch (h.opcode) {
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            continue;  // no answer
        case FUSE_INIT: {
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = 0;
            out.max_write = kMaxWrite;
            out.max_background = 1;
            out.congestion_threshold = 1;
            out.time_gran = 1;
            put(out);
            break;
        }
        case FUSE_LOOKUP: {
            const std::string wanted(reinterpret_cast<const char*>(arg));
            if (h.nodeid != FUSE_ROOT_ID || wanted != name_) {
                error = -ENOENT;
                break;
            }
            fuse_entry_out out{};
            out.nodeid = kFileNode;
            out.attr = attributes(kFileNode, content_.size());
            put(out);
            break;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = attributes(h.nodeid, content_.size());
            put(out);
            break;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            put(out);
            break;
        }
        case FUSE_READ: {
            fuse_read_in r;
            memcpy(&r, arg, sizeof r);
            const size_t from = std::min(static_cast<size_t>(r.offset), content_.size());
            const size_t n = std::min(static_cast<size_t>(r.size), content_.size() - from);
            body.assign(content_.begin() + static_cast<long>(from), content_.begin() + static_cast<long>(from + n));
            break;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.bsize = 4096;
            out.st.namelen = 255;
            out.st.frsize = 4096;
            put(out);
            break;
        }
        case FUSE_GETXATTR:
            error = -ENODATA;
            break;
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_ACCESS:
            break;
        case FUSE_DESTROY:
            return;
        default:
            error = -ENOSYS;
            break;
        }
        fuse_out_header out{};
        out.len = static_cast<uint32_t>(sizeof out + (error == 0 ? body.size() : 0));
        out.error = error;
        out.unique = h.unique;
        std::vector<uint8_t> reply(sizeof out);
        memcpy(reply.data(), &out, sizeof out);
        if (error == 0)
            reply.insert(reply.end(), body.begin(), body.end());
        if (write(fd_, reply.data(), reply.size()) < 0 && errno == ENODEV)
            return;
    }
}

}  // namespace tandrel::test
