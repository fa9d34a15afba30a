#!/bin/bash
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Proves the package as deployed: a minimal system of a Debian release with
# the project's .deb installed and its unit enabled boots in QEMU, systemd
# runs tandrel before the Bluetooth daemon, and the kernel then gives the
# controller the key tandrel installed when the controller asks for it.
#
# The image is made with mmdebstrap from the release's suite (the Debian base
# is cached as a tarball, keyed by the release, the package list and the apt
# sources), the package is installed into it with dpkg, and it boots the
# release's own kernel through a small busybox initramfs. A controller of our
# own (vhci-responder in a Type=notify unit, behind hci_vhci, or on a
# pseudo-terminal with the hci_uart line discipline where the kernel has no
# hci_vhci, as arm64's) stands for the hardware; the check unit in the guest
# reports facts over the platform's result port and this script judges
# them. The bond file comes, as on many systems, from a FAT partition that
# /etc/fstab mounts: a small disk of two, attached as a second drive, holds
# the same file on each; the first is mounted as the unit's documentation
# asks (uid=0,gid=0,fmask=0177,dmask=0022: root's, mode 0600), the second
# with umask=000, as a desktop's automounter or a partition shared with
# another system gives it (anyone may write it). One boot, in four parts:
# the controller present at boot (its unit ordered before sysinit.target),
# tandrel's unit enabled for the file on the first partition; then the
# daemon started again from the store as it was: after a run of tandrel
# that fails under the unit (its sandbox denied Bluetooth sockets), and with
# the unit for the file on the second partition enabled instead, which
# tandrel must refuse. Each of those two must leave the store alone, let the
# daemon start with the old keys and leave tandrel-explain's reason and
# verdict in the journal. Last, with the daemon stopped, the controller is
# unplugged and one that answers Read BD_ADDR late is plugged in: its
# arrival starts the daemon, and tandrel's unit must wait for the address.
#
# usage: run_realsystem_test.sh --release NAME --package DIR --responder PATH
#                               --noop PATH --make-bond PATH --cache DIR
#                               --work DIR [--arch ARCH] [--emulator COMMAND]
#                               [--no-hotplug]
# (ARCH is the Debian architecture the programs are built for, amd64 unless
# given; a cross build's bond file maker runs here under COMMAND.
# --no-hotplug leaves the last part out.) The Debian base comes from the
# download cache, where make_base.sh, a job of its own, made it before.
# Exit status: 0 every part passed, 77 skipped (this machine cannot run QEMU),
# anything else a failure.
set -euo pipefail

# The bound is there for a guest that hangs, with room for a boot under
# software emulation on a busy machine.
VM_TIMEOUT=600

PACKAGE= RESPONDER= NOOP= MAKE_BOND= NO_HOTPLUG=
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../vm/lib.sh"
. "$HERE/base.sh"
vm_options "package responder noop make-bond no-hotplug!" "$@"
vm_programs RESPONDER NOOP MAKE_BOND
[ -n "$PACKAGE" ] || die "missing --package"
# shellcheck disable=SC2086 # a list of package names
vm_prepare $REALSYSTEM_HOST_PACKAGES
vm_foreign_chroot
KVER=$(basename "$(vm_vmlinuz)")
KVER=${KVER#vmlinuz-}

rm -rf "$WORK"
mkdir -p "$WORK"

# --- The Debian base of the release, from the cache (make_base.sh) --------------
realsystem_base

# --- The package sbuild built (packaging/build-packages) ------------------------
DEB=$(cat "$PACKAGE/package-path" 2>/dev/null) || die "no package built in $PACKAGE (run packaging/build-packages first)"
[ -f "$DEB" ] || die "$DEB is missing"
[ "$(dpkg-deb -f "$DEB" Architecture)" = "$VM_ARCH" ] || die "$DEB is not for $VM_ARCH"
echo "package: $DEB"

# --- The test image -----------------------------------------------------------
. "$HERE/../vm/store.sh"
# The same bond file on two FAT partitions: one mounted root's and writable
# by root only, one that anyone may write.
BOND_PATH=/media/shared/bond.rec
OPEN_BOND_PATH=/media/open/bond.rec
SAFE_OPTIONS=uid=0,gid=0,fmask=0177,dmask=0022
OPEN_OPTIONS=umask=000
# How late the plugged-in controller answers each of its set-up commands up
# to Read BD_ADDR: late enough that the unit starts before the address is
# known, so tandrel must wait for it; below the kernel's 2 s timeout for a
# command, with room for a busy guest; and the delays before the address add
# up to well within tandrel's 10 s wait.
LATE_MS=1500
TANDREL_UNIT=$(systemd-escape --path --template=tandrel@.service "$BOND_PATH")
OPEN_UNIT=$(systemd-escape --path --template=tandrel@.service "$OPEN_BOND_PATH")
NOOP_UNIT=realsystem-noop.service

timer=$SECONDS
ROOT=$WORK/rootfs
mkdir -p "$ROOT"
tar -C "$ROOT" -xf "$BASE"
cp "$DEB" "$ROOT/tmp/tandrel.deb"
chroot "$ROOT" dpkg -i /tmp/tandrel.deb >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log" >&2; die "dpkg -i failed in the image"; }
rm "$ROOT/tmp/tandrel.deb"
# Where the package puts its unit, as dpkg knows it.
UNIT_FILE=$(chroot "$ROOT" dpkg -L tandrel | grep '/tandrel@\.service$') ||
    die "the package installed no tandrel@.service"
[ -f "$ROOT$UNIT_FILE" ] || die "$UNIT_FILE is missing in the image"

# The store as the daemon leaves it (root's, directories 0700, files 0600):
# one device with an old key, one already current; the bond file also names
# a third device that was never paired here.
STORE_UID=0
STORE_GID=0
store_add_adapter "$ROOT" "$ADAPTER"
store_add_device "$ROOT" "$ADAPTER" "$UPDATED_DEVICE" "$OLD_KEY"
store_add_device "$ROOT" "$ADAPTER" "$CURRENT_DEVICE" "$CURRENT_KEY"
chmod -R u=rwX,go= "$ROOT/var/lib/bluetooth"
# The store as it was, for the failed run that follows the boot case's first.
STORE_BEFORE=/usr/local/share/realsystem/bluetooth
mkdir -p "$ROOT$(dirname "$STORE_BEFORE")"
cp -a "$ROOT/var/lib/bluetooth" "$ROOT$STORE_BEFORE"
store_bond "$WORK/bond.rec"

# The disk that holds the bond file: an MBR with two FAT partitions of 4 MiB,
# each made apart with the file copied in (no mount needed here) and then
# laid at its place. /etc/fstab mounts them by label, whatever name the
# kernel gives the drive; nofail lets a mount that fails show as tandrel's
# unit failing in the report, not as a boot stuck in emergency mode.
BOND_DISK=$WORK/bond-disk.img
truncate -s 9M "$BOND_DISK"
printf 'start=2048, size=8192, type=e\nstart=10240, size=8192, type=e\n' |
    sfdisk -q "$BOND_DISK" >/dev/null || die "cannot partition the bond file's disk"
while read -r start label id; do
    rm -f "$WORK/fat.img"
    mkfs.vfat -C -n "$label" -i "$id" "$WORK/fat.img" 4096 >/dev/null &&
        MTOOLS_SKIP_CHECK=1 mcopy -i "$WORK/fat.img" "$WORK/bond.rec" ::bond.rec &&
        dd if="$WORK/fat.img" of="$BOND_DISK" bs=512 seek="$start" conv=notrunc status=none ||
        die "cannot make the FAT partition $label"
done <<'PARTS'
2048 BONDSAFE 5afe0001
10240 BONDOPEN 09e00002
PARTS
rm -f "$WORK/fat.img"
mkdir -p "$ROOT$(dirname "$BOND_PATH")" "$ROOT$(dirname "$OPEN_BOND_PATH")"
printf 'LABEL=%s %s vfat %s,nofail 0 0\n' BONDSAFE "$(dirname "$BOND_PATH")" "$SAFE_OPTIONS" \
    BONDOPEN "$(dirname "$OPEN_BOND_PATH")" "$OPEN_OPTIONS" >>"$ROOT/etc/fstab"

# The test's own parts: the controller, the check, and for the boot cost a
# static no-op in a unit with exactly the shipped unit's [Service] sandbox,
# started with tandrel's unit in the same boot. Side by side, both meet the
# same load from the rest of the boot; one after the other, the second would
# run on a quieter machine.
install -m 0755 "$RESPONDER" "$ROOT/usr/local/sbin/vhci-responder"
install -m 0755 "$NOOP" "$ROOT/usr/local/sbin/static-noop"
install -m 0755 "$HERE/guest/realsystem-check.sh" "$ROOT/usr/local/sbin/realsystem-check"
install -m 0644 "$HERE/guest/realsystem-controller@.service" "$HERE/guest/realsystem-check.service" \
    "$ROOT/etc/systemd/system/"
{
    printf '[Unit]\nDescription=Static no-op in the sandbox of tandrel@.service\n'
    printf 'Before=bluetooth.service\n\n'
    sed -n '/^\[Service\]$/,/^\[/p' "$ROOT$UNIT_FILE" | sed '$d' |
        sed 's|^ExecStart=.*|ExecStart=/usr/local/sbin/static-noop|'
    printf '[Install]\nWantedBy=bluetooth.service\n'
} >"$ROOT/etc/systemd/system/$NOOP_UNIT"
cat >"$ROOT/etc/realsystem.conf" <<EOF
TANDREL_UNIT=$TANDREL_UNIT
BOND_PATH=$BOND_PATH
OPEN_UNIT=$OPEN_UNIT
OPEN_BOND_PATH=$OPEN_BOND_PATH
NOOP_UNIT=$NOOP_UNIT
DEVICES="$UPDATED_DEVICE $CURRENT_DEVICE $ABSENT_DEVICE"
STORE_BEFORE=$STORE_BEFORE
EOF
vm_platform_conf >>"$ROOT/etc/realsystem.conf"

# Enabled offline, as an administrator would on a running system.
chroot "$ROOT" systemctl enable "$TANDREL_UNIT" "$NOOP_UNIT" realsystem-check.service \
    >"$WORK/enable.log" 2>&1 || { cat "$WORK/enable.log" >&2; die "systemctl enable failed in the image"; }
# The controller present at boot is there before sysinit.target, as one
# that the kernel finds while probing is. The one whose address comes late
# is plugged in by the check once the system is up: early in boot, the
# seconds that software emulation takes to reach basic.target would hide the
# delay, which on hardware they do not.
mkdir -p "$ROOT/etc/systemd/system/realsystem-controller@0.service.d"
printf '[Unit]\nBefore=sysinit.target\n' >"$ROOT/etc/systemd/system/realsystem-controller@0.service.d/when.conf"
chroot "$ROOT" systemctl add-wants sysinit.target realsystem-controller@0.service >>"$WORK/enable.log" 2>&1 ||
    { cat "$WORK/enable.log" >&2; die "systemctl add-wants failed in the image"; }
[ -L "$ROOT/etc/systemd/system/bluetooth.service.wants/$TANDREL_UNIT" ] ||
    die "enabling $TANDREL_UNIT made no bluetooth.service.wants link"
# A fixed identity: an empty machine-id means a first boot, with its own
# set-up and prompts.
echo 3f1c2b9a8d7e4f60a1b2c3d4e5f60718 >"$ROOT/etc/machine-id"
echo realsystem >"$ROOT/etc/hostname"
ln -sf /dev/null "$ROOT/etc/systemd/system/systemd-firstboot.service"
# systemd gives a virtual console such as hvc0 a login prompt of its own;
# the result port is the host's alone.
ln -sf /dev/null "$ROOT/etc/systemd/system/serial-getty@$VM_RESULT_PORT.service"
# Where the platform is emulated too slowly for the unit's own timeouts, a
# longer one for tandrel's unit (its start, and tandrel-explain after a
# failure) and the no-op beside it.
if [ -n "$VM_UNIT_START_TIMEOUT" ]; then
    for unit in tandrel@.service "$NOOP_UNIT"; do
        mkdir -p "$ROOT/etc/systemd/system/$unit.d"
        printf '[Service]\nTimeoutStartSec=%s\nTimeoutStopSec=%s\n' "$VM_UNIT_START_TIMEOUT" "$VM_UNIT_START_TIMEOUT" \
            >"$ROOT/etc/systemd/system/$unit.d/emulated.conf"
    done
fi

# The modules the system loads itself, with what they need: the Bluetooth
# ones, and for the fstab mounts vfat with the code page and character set
# that this kernel's FAT defaults name (the kernel asks modprobe for those by
# name when the partition is mounted; no module depends on them). Then the
# index that modprobe reads (Debian's kernel package ships none: its postinst
# makes it).
fat_nls=$(sed -n -e 's/^CONFIG_FAT_DEFAULT_CODEPAGE=\([0-9]*\)$/nls_cp\1/p' \
    -e 's/^CONFIG_FAT_DEFAULT_IOCHARSET="\(.*\)"$/nls_\1/p' "$VM_KERNEL/boot/config-$KVER")
[ "$(echo $fat_nls | wc -w)" -eq 2 ] || die "the kernel's configuration names no FAT code page and character set"
vm_module_done=()
vm_module_order "$VM_BT_TRANSPORT" rfcomm bnep vfat $fat_nls >"$WORK/image-modules"
while IFS= read -r name; do
    rel=${vm_module_path[$name]#"$VM_KERNEL"/}
    mkdir -p "$ROOT/$(dirname "$rel")"
    cp "${vm_module_path[$name]}" "$ROOT/$rel"
done <"$WORK/image-modules"
cp "$VM_KERNEL/$VM_MODULE_DIR/$KVER"/modules.{order,builtin,builtin.modinfo} "$ROOT/$VM_MODULE_DIR/$KVER/"
# The guest's own depmod, which knows its release's module compression.
chroot "$ROOT" depmod "$KVER" || die "depmod failed"

size_mb=$(($(du -sm "$ROOT" | cut -f1) + 256))
mke2fs -q -t ext4 -d "$ROOT" -F "$WORK/root.ext4" "${size_mb}M" >/dev/null || die "mke2fs failed"
rm -rf "$ROOT"
echo "image: ${size_mb} MiB ext4 made in $((SECONDS - timer)) s"

# --- The initramfs ------------------------------------------------------------
# The result port's modules first, so that the initramfs can report.
INITRAMFS=$WORK/initramfs
vm_initramfs "$INITRAMFS" "$HERE/guest/initramfs_init.sh"
vm_copy_modules "$INITRAMFS/modules" "${VM_RESULT_MODULES[@]}" virtio_pci virtio_blk ext4 crc32c_generic
vm_cpio "$INITRAMFS" "$WORK/initrd"

# --- Running a case and judging its facts -------------------------------------
run_case() { # NAME KERNEL-ARGUMENTS...
    local name=$1 dir=$WORK/$1
    shift
    mkdir -p "$dir"
    vm_result_port "$dir/result.log"
    vm_run "$name" "$VM_TIMEOUT" "$dir/console.log" -m 512 -smp 1 \
        -kernel "$VM_BOOT_KERNEL" -initrd "$WORK/initrd" \
        -append "$VM_KERNEL_ARGS rw $*" \
        -drive "file=$WORK/root.ext4,format=raw,if=virtio,snapshot=on" \
        -drive "file=$BOND_DISK,format=raw,if=virtio,snapshot=on" \
        -serial "file:$dir/console.log" "${VM_RESULT_ARGS[@]}"
    tr -d '\r' <"$dir/result.log" >"$dir/facts"
    BOOT=$name
    FACTS=$dir/facts
    CASE=$name
    if ! grep -q '^REALSYSTEM-END$' "$FACTS" || grep -q '^REALSYSTEM-ERROR' "$FACTS"; then
        show_facts
        die "$name: $(grep '^REALSYSTEM-ERROR' "$FACTS" || echo "the guest sent back no complete report")"
    fi
    # Each part's facts in a file of their own.
    awk -v dir="$dir" '/^PART / { part = $2; next } part { print > (dir "/facts." part) }' "$FACTS"
    echo "$name: VM ran ${vm_seconds}s"
    report_versions
    part "$name"
}

# The facts judged from here on: those of the boot's part NAME.
part() { # NAME
    CASE=$1
    [ -s "$WORK/$BOOT/facts.$1" ] || fail_case "the guest reported no part $1"
    FACTS=$WORK/$BOOT/facts.$1
}

show_facts() {
    echo "--- $CASE: facts from the guest" >&2
    cat "$FACTS" >&2
    echo "--- $CASE: guest console (last 40 lines)" >&2
    tail -n 40 "$WORK/$BOOT/console.log" >&2 || true
}
fail_case() { show_facts; die "$CASE: $*"; }

# A property of a unit as the guest reported it.
unit_property() { # UNIT PROPERTY
    sed -n "s/^UNIT $1 .*\\b$2=\\([^ ]*\\).*/\\1/p" "$FACTS"
}

# The kernel answered each link key request from the keys the daemon loaded
# from the store: the given key for the updated device (the new one, or the
# old one after a failed run), the current one for the other, and a negative
# reply for the device the store does not know.
check_answers() { # KEY-OF-THE-UPDATED-DEVICE
    local want got
    want=$(printf '%s\n' "040b $UPDATED_DEVICE $1" "040b $CURRENT_DEVICE $CURRENT_KEY" \
        "040c $ABSENT_DEVICE" | LC_ALL=C sort)
    got=$(sed -n 's/^ANSWER //p' "$FACTS" | LC_ALL=C sort)
    [ "$got" = "$want" ] || fail_case "the kernel's answers to the link key requests differ:
wanted:
$want
got:
$got"
}

# tandrel exited 0 before the daemon's unit started, by the unit time stamps
# and by the order of systemd's own messages.
check_order() {
    local exit_at daemon_at
    [ "$(unit_property "$TANDREL_UNIT" Result)" = success ] &&
        [ "$(unit_property "$TANDREL_UNIT" ExecMainStatus)" = 0 ] ||
        fail_case "$TANDREL_UNIT did not exit 0 (Result=$(unit_property "$TANDREL_UNIT" Result), status $(unit_property "$TANDREL_UNIT" ExecMainStatus))"
    exit_at=$(unit_property "$TANDREL_UNIT" ExecMainExitTimestampMonotonic)
    daemon_at=$(unit_property bluetooth.service InactiveExitTimestampMonotonic)
    [ -n "$exit_at" ] && [ "$exit_at" -gt 0 ] && [ -n "$daemon_at" ] && [ "$daemon_at" -gt 0 ] ||
        fail_case "no time stamps for $TANDREL_UNIT and bluetooth.service"
    [ "$exit_at" -le "$daemon_at" ] ||
        fail_case "tandrel exited at ${exit_at} us, after bluetooth.service started at ${daemon_at} us"
    local done_line start_line
    done_line=$(grep -n "^JOURNAL .*$TANDREL_UNIT: Deactivated successfully" "$FACTS" | head -n 1 | cut -d: -f1)
    start_line=$(grep -n '^JOURNAL .*Starting bluetooth.service' "$FACTS" | head -n 1 | cut -d: -f1)
    [ -n "$done_line" ] && [ -n "$start_line" ] && [ "$done_line" -lt "$start_line" ] ||
        fail_case "the journal does not show $TANDREL_UNIT ending successfully before bluetooth.service starting"
}

# The store after the daemon rewrote it: the daemon writes every info again
# at start (root, 0600), so the keys and the backup are what tells.
check_store() {
    local updated=$ADAPTER/$UPDATED_DEVICE current=$ADAPTER/$CURRENT_DEVICE
    grep -qx "KEY $updated/info:Key=$NEW_KEY" "$FACTS" || fail_case "$updated/info does not hold the new key"
    grep -qx "KEY $updated/info.before-tandrel:Key=$OLD_KEY" "$FACTS" ||
        fail_case "$updated has no backup holding the old key"
    grep -qx "STORE $updated/info.before-tandrel f 600 0:0" "$FACTS" ||
        fail_case "the backup of $updated is not root's with mode 0600"
    grep -qx "KEY $current/info:Key=$CURRENT_KEY" "$FACTS" || fail_case "$current/info lost its key"
    ! grep -q "^STORE $current/info.before-tandrel" "$FACTS" || fail_case "$current got a backup, though its key was current"
    ! grep -q '^STORE .*/\.tandrel-' "$FACTS" || fail_case "a temporary file was left in the store"
}

# The boot cost: each unit's time from leaving the inactive state to the exit
# of its process.
unit_ms() { # UNIT
    local from to
    from=$(unit_property "$1" InactiveExitTimestampMonotonic)
    to=$(unit_property "$1" ExecMainExitTimestampMonotonic)
    [ -n "$from" ] && [ -n "$to" ] && [ "$to" -ge "$from" ] || fail_case "no start and exit time stamps for $1"
    echo $(((to - from) / 1000))
}
report_cost() {
    local tandrel_ms noop_ms
    tandrel_ms=$(unit_ms "$TANDREL_UNIT")
    noop_ms=$(unit_ms "$NOOP_UNIT")
    echo "$CASE: boot cost, unit start to exit: tandrel ${tandrel_ms} ms, sandboxed static no-op ${noop_ms} ms, ratio $(awk -v a="$tandrel_ms" -v b="$noop_ms" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
}

# The bond file the part's run was given lay on a FAT partition that fstab
# mounted at its directory with the mount options OPTIONS (as the kernel
# shows them), and showed the mode MODE, root's.
check_bond_mount() { # PATH OPTIONS MODE
    local fact
    fact=$(sed -n "s|^BOND $1 ||p" "$FACTS")
    [[ " $fact," == " $3 0:0 vfat "*",$2,"* ]] ||
        fail_case "$1 is not a file of mode $3, root's, on a vfat mount with $2 (guest: ${fact:-no fact})"
}

check_case() {
    check_bond_mount "$BOND_PATH" fmask=0177,dmask=0022 600
    check_answers "$NEW_KEY"
    check_order
    check_store
    echo "$CASE: tandrel exited 0 before bluetooth.service started; the kernel answered with the installed keys"
}

# A run that failed under UNIT: the unit failed with status 1, the daemon
# started all the same and handed out the old key from the untouched store,
# and the journal of the unit says why, in tandrel-explain's words: a line
# that matches REASON (a basic regular expression), then the verdict. Sets
# reason_line and verdict_line, the two lines' places in the facts.
check_failed_unit() { # UNIT REASON WHAT-THE-REASON-IS
    local unit=$1
    [ "$(unit_property "$unit" ActiveState)" = failed ] &&
        [ "$(unit_property "$unit" Result)" = exit-code ] &&
        [ "$(unit_property "$unit" ExecMainStatus)" = 1 ] ||
        fail_case "$unit did not fail with status 1 (ActiveState=$(unit_property "$unit" ActiveState), Result=$(unit_property "$unit" Result), status $(unit_property "$unit" ExecMainStatus))"
    [ "$(unit_property bluetooth.service ActiveState)" = active ] ||
        fail_case "bluetooth.service is not active after tandrel failed"
    check_answers "$OLD_KEY"
    local updated=$ADAPTER/$UPDATED_DEVICE current=$ADAPTER/$CURRENT_DEVICE
    grep -qx "KEY $updated/info:Key=$OLD_KEY" "$FACTS" || fail_case "$updated/info lost its old key"
    grep -qx "KEY $current/info:Key=$CURRENT_KEY" "$FACTS" || fail_case "$current/info lost its key"
    ! grep -q '^STORE .*\(before-tandrel\|/\.tandrel-\)' "$FACTS" ||
        fail_case "the failed run left a backup or a temporary file in the store"
    reason_line=$(grep -n "^JOURNAL .*$2" "$FACTS" | head -n 1 | cut -d: -f1)
    verdict_line=$(grep -n '^JOURNAL .*tandrel would exit with status 1: failure$' "$FACTS" | head -n 1 | cut -d: -f1)
    [ -n "$verdict_line" ] || fail_case "the journal of $unit holds no verdict of tandrel-explain"
    [ -n "$reason_line" ] && [ "$reason_line" -lt "$verdict_line" ] ||
        fail_case "the journal of $unit does not give $3 as the reason before the verdict"
}

# A journal line of the facts, without its time stamp and sender.
journal_line() { # LINE-NUMBER
    sed -n "${1}s/^JOURNAL [^:]*: //p" "$FACTS"
}

# The run under a unit whose sandbox denies Bluetooth sockets: the adapter
# query refused for want of the Bluetooth address family.
check_failed_run() {
    check_failed_unit "$TANDREL_UNIT" "adapter: .*(Address family not supported by protocol)\$" \
        "the refused Bluetooth socket"
    echo "$CASE: tandrel failed (status 1) under the unit, bluetooth.service started with the old keys; journal: $(journal_line "$reason_line") / $(journal_line "$verdict_line")"
}

# The run for the bond file on the partition mounted umask=000: tandrel
# refuses the file, which anyone may write, as its directory, and
# tandrel-explain says so (naming the first of the two it judges) and names
# the mount options that make such a partition safe, before its verdict.
check_open_mount() {
    check_bond_mount "$OPEN_BOND_PATH" fmask=0000,dmask=0000 777
    check_failed_unit "$OPEN_UNIT" \
        "bond file: $OPEN_BOND_PATH: refused: \(the file\|directory ${OPEN_BOND_PATH%/*}\) (owner 0, group 0, mode 0777): anyone may write it, so .*install keys: make it root's and writable by root only\$" \
        "the refused file"
    local advice_line
    advice_line=$(grep -n "^JOURNAL [^:]*: bond file: .*$SAFE_OPTIONS" "$FACTS" | head -n 1 | cut -d: -f1)
    [ -n "$advice_line" ] && [ "$advice_line" -lt "$verdict_line" ] ||
        fail_case "the journal of $OPEN_UNIT names no mount options $SAFE_OPTIONS for the FAT partition before the verdict"
    echo "$CASE: tandrel refused the bond file on the partition mounted $OPEN_OPTIONS (status 1), bluetooth.service started with the old keys; journal: $(journal_line "$reason_line") / $(journal_line "$advice_line") / $(journal_line "$verdict_line")"
}

# The versions the guest reported, once per release.
report_versions() {
    [ -z "${VERSIONS_REPORTED:-}" ] || return 0
    VERSIONS_REPORTED=1
    echo "$VM_RELEASE $VM_ARCH: $(sed -n 's/^VERSION //p' "$FACTS" | paste -sd, | sed 's/,/, /g')"
}

# The controller plugged in while the daemon was stopped: nothing but its
# arrival started the daemon, after multi-user.target, and tandrel's unit
# started while the kernel still had no address for it.
check_hotplug() {
    local plugged reached daemon_at answered started
    grep -qx 'BEFORE-HOTPLUG bluetooth.service inactive' "$FACTS" ||
        fail_case "bluetooth.service was running before the controller was plugged in"
    plugged=$(unit_property "realsystem-controller@$LATE_MS.service" InactiveExitTimestampMonotonic)
    reached=$(sed -n 's/^UNIT multi-user.target ActiveEnterTimestampMonotonic=\([0-9]*\)$/\1/p' "$FACTS")
    daemon_at=$(unit_property bluetooth.service InactiveExitTimestampMonotonic)
    [ -n "$plugged" ] && [ -n "$reached" ] && [ "$plugged" -gt "$reached" ] ||
        fail_case "the controller was not plugged in after multi-user.target"
    [ -n "$daemon_at" ] && [ "$daemon_at" -gt "$plugged" ] ||
        fail_case "bluetooth.service did not start after the controller was plugged in"
    grep -q "^LOG .*answering Read BD_ADDR in $LATE_MS ms\$" "$FACTS" ||
        fail_case "the controller did not answer Read BD_ADDR late"
    # The part proves something only if tandrel's unit started while the
    # kernel still had no address for the controller.
    answered=$(sed -n 's/^LOG \[ *\([0-9]*\)\.\([0-9]*\)\] .*Read BD_ADDR answered$/\1\2/p' "$FACTS")
    started=$(unit_property "$TANDREL_UNIT" InactiveExitTimestampMonotonic)
    [ -n "$answered" ] && [ -n "$started" ] && [ "$started" -lt "$answered" ] ||
        fail_case "tandrel's unit started at ${started:-?} us, not before the address was answered at ${answered:-?} us: the part did not meet the race"
    echo "$CASE: tandrel's unit started $(((answered - started) / 1000)) ms before the controller answered Read BD_ADDR"
}

if [ -n "$NO_HOTPLUG" ]; then
    run_case boot realsystem.controller=0
else
    run_case boot realsystem.controller=0 realsystem.hotplug=$LATE_MS
fi
check_case
report_cost
part failed_run
check_failed_run
part open_mount
check_open_mount
parts="boot failed_run open_mount"
if [ -z "$NO_HOTPLUG" ]; then
    part hotplug
    check_hotplug
    check_case
    report_cost
    parts+=" hotplug"
fi
echo "$VM_RELEASE $VM_ARCH: parts passed: $parts"
