# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Shared machinery of the tests that boot Debian's kernel in QEMU: their
# options, host tools, the QEMU probe, the kernel package cached in the
# build tree, module load order, the initramfs every guest starts from
# (with tests/vm/guest.sh, the guests' shared opening), and a bounded QEMU
# run. Sourced by each test's script, which adds only its own guest and its
# own checks.
#
# vm_options sets DOWNLOAD_CACHE (the download cache, scripts/lib/cache.sh)
# and VM_WORK (the script's own scratch directory) from the options.

VM_SKIP_STATUS=77
VM_LOCK=/run/lock/tandrel-vm.lock
VM_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

skip() { echo "SKIP: $*"; exit "$VM_SKIP_STATUS"; }
die() { echo "FAIL: $*" >&2; exit 1; }
set -E
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR

export DEBIAN_FRONTEND=noninteractive

. "$VM_TOP/scripts/lib/cache.sh"
. "$VM_TOP/tests/vm/platforms.sh"
vm_platform "$MATRIX_HOST" amd64

# The options of every VM runner: "--some-name VALUE" sets SOME_NAME, for the
# names the runner lists and those all share (--cache, the download cache;
# --work, the runner's scratch directory; --arch, the Debian
# architecture the programs are built for; --release; --emulator, the
# command that runs the build's own tools here when they are another
# architecture's). A listed name ending in "!" is a flag: "--name" alone sets
# NAME to "--name". Then the platform is RELEASE (the host's release in the
# release matrix unless given) on ARCH (amd64 unless given).
CACHE= WORK= ARCH=amd64 RELEASE=$MATRIX_HOST EMULATOR=
vm_options() { # "NAME... FLAG!..." ARGS...
    local known=" cache work arch release emulator $1 " name var
    shift
    while [ $# -gt 0 ]; do
        name=${1#--}
        var=$(echo "$name" | tr 'a-z-' 'A-Z_')
        if [ "$name" != "$1" ] && [[ "$known" == *" $name! "* ]]; then
            printf -v "$var" %s "$1"
            shift
        elif [ "$name" != "$1" ] && [[ "$known" == *" $name "* ]] && [ $# -ge 2 ]; then
            printf -v "$var" %s "$2"
            shift 2
        else
            die "unknown argument $1"
        fi
    done
    [ -n "$CACHE" ] || die "missing --cache"
    [ -n "$WORK" ] || die "missing --work"
    DOWNLOAD_CACHE=$CACHE VM_WORK=$WORK.vm
    vm_platform "$RELEASE" "$ARCH"
}

# Fails unless each option NAME was given and names a built program.
vm_programs() { # NAME...
    local name
    for name in "$@"; do
        [ -n "${!name}" ] || die "missing --$(echo "$name" | tr 'A-Z_' 'a-z-')"
        [ -x "${!name}" ] || die "${!name} is not built"
    done
}

vm_require_root() {
    [ "$(id -u)" -eq 0 ] || die "must run as root"
}

# What every runner needs before its first boot: root (the store files get
# other owners, packages may have to be installed), the host tools with the
# runner's own PACKAGES, a QEMU that starts, the platform's static busybox
# (in BUSYBOX) and its kernel (VM_BOOT_KERNEL is the one to boot).
vm_prepare() { # PACKAGE...
    local lock
    vm_require_root
    vm_host_packages "$@"
    vm_probe_qemu
    # The cache is shared by every VM test of the build tree, and they run
    # side by side: one fills it at a time, and the others then find it full.
    mkdir -p "$DOWNLOAD_CACHE"
    cache_lock vm-downloads
    lock=$cache_lock_fd
    cache_clean
    BUSYBOX=$(vm_busybox)
    vm_fetch_kernel
    vm_boot_kernel
    exec {lock}>&-
    echo "kernel: $(cat "$VM_KERNEL/package") ($VM_SUITE, $VM_ARCH)"
}

# Installs what the host lacks; a package that cannot be installed is a
# failure, not a reason to skip.
vm_host_packages() { # PACKAGE...
    "$VM_TOP/scripts/ensure-packages" "$VM_QEMU_PACKAGE" cpio busybox-static "$@" ||
        die "cannot install the packages $*"
}

# A paused machine that is told to quit at once: if even that fails, QEMU
# cannot run on this machine, and the test is skipped.
vm_probe_qemu() {
    mkdir -p "$VM_WORK"
    if ! echo quit | timeout 60 "$VM_QEMU" "${VM_MACHINE[@]}" -nodefaults \
            -display none -S -monitor stdio >"$VM_WORK/probe.log" 2>&1; then
        cat "$VM_WORK/probe.log" >&2
        skip "$VM_QEMU cannot start a virtual machine here"
    fi
}

# The static busybox that guests run as their only user space: the host's
# own for its architecture; for another, Debian's busybox-static of that
# architecture unpacked into the cache (installing it would replace the
# host's /bin/busybox).
vm_busybox() {
    local busybox=/bin/busybox
    if [ "$VM_ARCH" != "$(dpkg --print-architecture)" ]; then
        busybox=$(vm_fetch_busybox) || exit 1
    fi
    [ -x "$busybox" ] || die "$busybox missing although busybox-static is installed"
    if [[ "$(readelf -l "$busybox")" == *"program interpreter"* ]]; then
        die "$busybox is not statically linked"
    fi
    echo "$busybox"
}

# --- The download cache (scripts/lib/cache.sh) -------------------------------
# The platform's private apt.
vm_apt() { debian_apt "$VM_RELEASE" "$VM_ARCH" "$@"; } # apt-get|apt-cache ARGS...
vm_fetch_package() { debian_fetch_package "$VM_RELEASE" "$VM_ARCH" "$@"; } # PACKAGE DIR

# Debian's static busybox of the platform, unpacked into the cache (in bin/,
# or usr/bin/ where the release's package has merged /usr).
vm_fetch_busybox() {
    local dir path
    if ! dir=$(cache_entry "$DOWNLOAD_CACHE/busybox-$VM_RELEASE-$VM_ARCH" ""); then
        vm_apt apt-get update -qq >&2 || die "apt-get update of the $VM_SUITE sources failed"
        vm_fetch_package busybox-static "$dir" >&2
    fi
    for path in bin/busybox usr/bin/busybox; do
        [ ! -f "$dir/$path" ] || { echo "$dir/$path"; return 0; }
    done
    die "busybox-static of $VM_SUITE holds no busybox"
}

# Debian's current kernel package of the platform, from its release's suite,
# unpacked into the cache as $VM_KERNEL (boot/ and the module tree as the
# package has them); $VM_KERNEL/package names it.
VM_KERNEL=
vm_fetch_kernel() {
    local package
    VM_KERNEL=$(cache_entry "$DOWNLOAD_CACHE/kernel-$VM_RELEASE-$VM_ARCH" "") && return 0
    vm_apt apt-get update -qq || die "apt-get update of the $VM_SUITE sources failed"
    package=$(vm_apt apt-cache depends "$VM_KERNEL_PACKAGE" | awk '/Depends:/ {print $2; exit}')
    [ -n "$package" ] || die "cannot resolve the package behind $VM_KERNEL_PACKAGE in $VM_SUITE"
    echo "fetching $package ($VM_SUITE, $VM_ARCH)"
    vm_fetch_package "$package" "$VM_KERNEL.tmp"
    ls "$VM_KERNEL.tmp"/boot/vmlinuz-* >/dev/null 2>&1 || die "$package holds no vmlinuz"
    echo "$package" >"$VM_KERNEL.tmp/package"
    mv "$VM_KERNEL.tmp" "$VM_KERNEL"
}

vm_vmlinuz() { ls "$VM_KERNEL"/boot/vmlinuz-* | head -n 1; }

# The kernel image QEMU boots fastest, in VM_BOOT_KERNEL. For a pvh entry,
# the uncompressed kernel, unpacked once into the cache: QEMU then loads the
# ELF image directly, where the compressed one would spend seconds of
# software emulation on unpacking itself. The boot header says where the
# compressed kernel lies in the image (payload_offset, from the end of the
# setup sectors, and payload_length); its last 4 bytes are the unpacked
# size, not part of the stream. For an image entry, vmlinuz itself.
vm_boot_kernel() {
    local vmlinuz header
    vmlinuz=$(vm_vmlinuz)
    VM_BOOT_KERNEL=$vmlinuz
    [ "$VM_KERNEL_ENTRY" = pvh ] || return 0
    VM_BOOT_KERNEL=$VM_KERNEL/vmlinux
    [ ! -f "$VM_BOOT_KERNEL" ] || return 0
    [ "$(dd if="$vmlinuz" bs=1 skip=$((0x202)) count=4 status=none)" = HdrS ] ||
        die "$vmlinuz has no x86 boot header"
    # setup_sects (0 means 4), payload_offset, payload_length
    header=($(od -An -tu1 -j $((0x1f1)) -N1 "$vmlinuz") $(od -An -tu4 -j $((0x248)) -N8 "$vmlinuz"))
    [ "${header[0]}" -ne 0 ] || header[0]=4
    dd if="$vmlinuz" of="$VM_BOOT_KERNEL.payload" iflag=skip_bytes,count_bytes bs=1M status=none \
        skip=$(((header[0] + 1) * 512 + header[1])) count=$((header[2] - 4))
    "$VM_KERNEL_COMPRESSION" -dc <"$VM_BOOT_KERNEL.payload" >"$VM_BOOT_KERNEL.tmp" ||
        die "cannot unpack the $VM_KERNEL_COMPRESSION payload of $vmlinuz"
    rm "$VM_BOOT_KERNEL.payload"
    # Note 0x12 is the PVH entry point; without it QEMU cannot boot the ELF.
    readelf -n "$VM_BOOT_KERNEL.tmp" | grep -q 'Unknown note type: (0x00000012)' ||
        die "the unpacked kernel has no PVH entry note"
    mv "$VM_BOOT_KERNEL.tmp" "$VM_BOOT_KERNEL"
}

# Lets this machine run the platform's programs, as a chroot of its Debian
# base needs, through Debian's qemu-user handler for it. systemd registers
# the handlers at boot; on a machine whose init did not, it is done here.
vm_foreign_chroot() {
    [ -n "$VM_BINFMT" ] || return 0
    local handlers=/proc/sys/fs/binfmt_misc
    [ -e "$handlers/$VM_BINFMT" ] && return 0
    vm_host_packages qemu-user-static arch-test
    mountpoint -q "$handlers" || mount -t binfmt_misc binfmt_misc "$handlers" ||
        die "cannot mount $handlers"
    /lib/systemd/systemd-binfmt "/usr/lib/binfmt.d/$VM_BINFMT.conf" && [ -e "$handlers/$VM_BINFMT" ] ||
        die "cannot register the $VM_BINFMT handler"
}

# Prints the modules NAME... need, each after the modules it depends on and
# each once, following the depends= entry that every module carries. Modules
# that the kernel has built in (its modules.builtin) need no loading and are
# left out.
declare -A vm_module_path=() vm_module_done=()
vm_module_order() { # NAME...
    local ko name
    if [ ${#vm_module_path[@]} -eq 0 ]; then
        while IFS= read -r ko; do
            name=${ko##*/}
            name=${name%"$VM_MODULE_SUFFIX"}
            vm_module_path[${name//-/_}]=$ko
        done < <(find "$VM_KERNEL/$VM_MODULE_DIR" -name "*$VM_MODULE_SUFFIX")
        while IFS= read -r ko; do
            name=${ko##*/}
            name=${name%.ko}
            vm_module_path[${name//-/_}]=builtin
        done < <(cat "$VM_KERNEL/$VM_MODULE_DIR"/*/modules.builtin)
    fi
    for name in "$@"; do
        vm_module_visit "${name//-/_}"
    done
}
vm_module_visit() {
    # A depends= entry may spell a name with '-' where the file has '_'.
    local name=${1//-/_} dep depends
    [ -z "${vm_module_done[$name]:-}" ] || return 0
    vm_module_done[$name]=1
    [ -n "${vm_module_path[$name]:-}" ] || die "module $name is not in the kernel package"
    [ "${vm_module_path[$name]}" != builtin ] || return 0
    # sed reads to the end: stopping early would fail the pipe.
    depends=$(vm_module_cat "$name" | tr '\0' '\n' | sed -n 's/^depends=//p')
    depends=${depends%%$'\n'*}
    for dep in ${depends//,/ }; do
        vm_module_visit "$dep"
    done
    echo "$name"
}

# The plain ELF object of module NAME: the suffix beyond .ko, if any, names
# the compressor of the release's module files.
vm_module_cat() { # NAME
    local compressor=${VM_MODULE_SUFFIX#.ko}
    if [ -n "$compressor" ]; then
        "${compressor#.}" -dc "${vm_module_path[$1]}" || die "cannot unpack module $1"
    else
        cat "${vm_module_path[$1]}"
    fi
}

# Copies the modules NAME... need into DIR as plain NAME.ko files, with
# DIR/order listing them in load order for the guest's insmod loop. (Busybox's
# insmod would take an xz file too, unpacking it itself once the kernel has
# refused it by descriptor; plain files spare every guest that detour.)
vm_copy_modules() { # DIR NAME...
    local dir=$1 name
    shift
    mkdir -p "$dir"
    vm_module_done=()
    vm_module_order "$@" >"$dir/order"
    while IFS= read -r name; do
        vm_module_cat "$name" >"$dir/$name.ko"
    done <"$dir/order"
}

# The platform's facts that a guest needs, as shell assignments.
vm_platform_conf() {
    printf 'RESULT=/dev/%s\nTRANSPORT=%s\nRESPONDER_OPTIONS=%s\n' \
        "$VM_RESULT_PORT" "$VM_BT_TRANSPORT" "$VM_RESPONDER_OPTIONS"
}

# Starts an initramfs tree in DIR whose /init is INIT: busybox as its only
# user space, the shared opening of every guest (/vm-guest.sh) and the
# platform's facts in /platform.conf (RESULT, the result port's device;
# TRANSPORT, how controllers reach the kernel; RESPONDER_OPTIONS, what tells
# vhci-responder so). The caller adds its modules and its case.
vm_initramfs() { # DIR INIT
    mkdir -p "$1"/{bin,dev,proc,sys,tmp}
    cp "$BUSYBOX" "$1/bin/busybox"
    cp "$VM_TOP/tests/vm/guest.sh" "$1/vm-guest.sh"
    install -m 0755 "$2" "$1/init"
    vm_platform_conf >"$1/platform.conf"
    # The kernel gives the first process this console before /dev is mounted.
    mknod "$1/dev/console" c 5 1
}

# Packs DIR into the newc archive FILE that the kernel unpacks, owners kept.
vm_cpio() { # DIR FILE
    (cd "$1" && find . -mindepth 1 -printf '%P\0' | cpio --null -o -H newc --quiet) >"$2" ||
        die "cannot pack $1"
}

# Sets VM_RESULT_ARGS to the QEMU arguments that give the guest its result
# port, /dev/$VM_RESULT_PORT, written to FILE on the host (load the modules
# of VM_RESULT_MODULES in the guest first).
vm_result_port() { # FILE
    case $VM_RESULT_PORT in
    ttyS1) VM_RESULT_ARGS=(-serial "file:$1") ;;
    hvc0)
        VM_RESULT_ARGS=(-device virtio-serial-device -chardev "file,id=result,path=$1"
            -device virtconsole,chardev=result)
        ;;
    *) die "unknown result port $VM_RESULT_PORT" ;;
    esac
}

# Runs QEMU (arguments after the name and the bound) with software emulation,
# no display and no reboot. On a timeout or a QEMU failure it shows the
# console log LOG and fails; it sets vm_seconds to the run's duration.
vm_run() { # NAME SECONDS CONSOLE-LOG QEMU-ARGS...
    local name=$1 bound=$2 console=$3 started status=0 lock
    shift 3
    # One guest at a time on this machine, whichever test or build tree it
    # comes from; its bound counts from its own start.
    exec {lock}>"$VM_LOCK"
    flock "$lock"
    started=$SECONDS
    # A guest's clock runs with the host's: one that the builds beside it
    # starve of the processor misses its own deadlines (the kernel's 2 s
    # for a controller's answer among them), so it runs before them, at
    # niceness -10 whatever the caller's.
    timeout "$bound" nice -n $((-10 - $(nice))) "$VM_QEMU" "${VM_MACHINE[@]}" -nodefaults \
        -display none -no-reboot "$@" >"$VM_WORK/$name.qemu.log" 2>&1 || status=$?
    exec {lock}>&-
    vm_seconds=$((SECONDS - started))
    # The guest powers off after such a panic as after a finished run.
    if grep -q 'blocked for more than' "$console" 2>/dev/null; then
        echo "--- $name: guest console from the first stuck task on" >&2
        sed -n '/blocked for more than/,$p' "$console" | head -n 300 >&2
        die "$name: a task in the guest's kernel was stuck (its stack above)"
    fi
    if [ "$status" -ne 0 ]; then
        echo "--- $name: QEMU output" >&2
        cat "$VM_WORK/$name.qemu.log" >&2
        echo "--- $name: guest console (last 60 lines)" >&2
        tail -n 60 "$console" >&2 || true
        [ "$status" -eq 124 ] && die "$name: the VM did not finish within $bound s"
        die "$name: $VM_QEMU exited with status $status"
    fi
}
