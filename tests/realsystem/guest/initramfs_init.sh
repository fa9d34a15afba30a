#!/bin/busybox sh
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# The initramfs of the real-system test: loads the disk and file system
# modules (Debian's kernel has them as modules), mounts the test image from
# /dev/vda and hands over to its systemd. On failure it says why on the
# result port, where the host reads the result, and powers off.

. /vm-guest.sh
. /platform.conf

fail() {
    echo "initramfs: $*" >&2
    echo "REALSYSTEM-ERROR initramfs: $*" >"$RESULT"
    finish
}

load_modules
tries=0
while [ ! -b /dev/vda ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || fail "/dev/vda did not appear within 10 s"
    sleep 0.1
done
mkdir -p /newroot
mount -t ext4 -o rw /dev/vda /newroot || fail "cannot mount /dev/vda"
# Its /sbin/init is an absolute link, to be resolved inside the new root.
[ -L /newroot/sbin/init ] || [ -x /newroot/sbin/init ] || fail "the image has no /sbin/init"
umount /proc /sys /dev
exec switch_root /newroot /sbin/init
