#!/bin/busybox sh
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# The power-cut guest's first and only process. /case/case.conf names the file
# system (FS), the torn-state mode (MODE, SEED) and the controller; the disks:
#   vda  the empty file system, recorded through dm-log-writes
#   vdb  the log
#   vdc  another copy of the empty file system, onto which the log is replayed
#   vdd  where the results go, as one tar stream
# Recording: mount through the target, copy the store in, unmount, mark
# "populated", mount, mark "start", run tandrel, mark "end", unmount, remove
# the target. Replay: for each state the plan lists, the log is replayed in
# order onto vdc up to the state's base, the state's torn writes go onto a
# throw-away dm-snapshot of vdc (copy-on-write on a RAM disk), and that
# snapshot is mounted, archived, given to tandrel again, archived again and
# dropped. The host judges the archives.

. /vm-guest.sh
mkdir -p /mnt /out

# The results disk carries the error too, so the host always has something.
fail() {
    echo "guest: $*" >&2
    echo "$*" >/out/error
    tar -cf /dev/vdd -C /out . 2>/dev/null
    finish
}

. /case/case.conf || fail "no case configuration"

load_modules
for disk in vda vdb vdc vdd; do
    [ -b /dev/$disk ] || fail "/dev/$disk missing"
done
[ -c /dev/mapper/control ] || fail "/dev/mapper/control missing"
[ -b /dev/ram0 ] || fail "/dev/ram0 missing"

vhci-responder "$CONTROLLER" /tmp/ready &
tries=0
while [ ! -e /tmp/ready ]; do
    tries=$((tries + 1))
    [ $tries -le 600 ] || fail "controller $CONTROLLER not set up within 60 s"
    kill -0 $! 2>/dev/null || fail "vhci-responder exited"
    sleep 0.1
done

SECTORS=$(cat /sys/block/vda/size)
mount_fs() { # DEVICE
    [ "$FS" != btrfs ] || pc-dm btrfs-forget || return 1
    mount -t "$FS" "$1" /mnt
}

# --- Recording ----------------------------------------------------------------
# Kernel errors are looked for from here on; booting is not under test.
dmesg -c >/dev/null
started=$(date +%s)
pc-dm create pclw "0 $SECTORS log-writes /dev/vda /dev/vdb" || fail "cannot create the log-writes target"
mount_fs /dev/mapper/pclw || fail "cannot mount the empty $FS"
cp -a /case/root/. /mnt/ || fail "cannot copy the store in"
umount /mnt || fail "cannot unmount after copying"
pc-dm message pclw mark populated || fail "mark populated"
mount_fs /dev/mapper/pclw || fail "cannot mount the populated $FS"
pc-dm message pclw mark start || fail "mark start"
/tandrel /case/bond /mnt 2>/out/record.stderr
echo $? >/out/record.status
pc-dm message pclw mark end || fail "mark end"
tar -cf /out/record.tar -C /mnt . || fail "cannot archive the recorded tree"
umount /mnt || fail "cannot unmount after the run"
# Only now is the entry count in the log's super block final.
pc-dm remove pclw || fail "cannot remove the log-writes target"
echo $(($(date +%s) - started)) >/out/record.seconds
dmesg -r -c >/out/record.dmesg

# --- Replay -------------------------------------------------------------------
started=$(date +%s)
pc-log plan /dev/vdb "$MODE" "$SEED" >/out/plan || fail "cannot read the log"
pc-log dump /dev/vdb >/out/entries || fail "cannot list the log"
applied=0
grep '^STATE ' /out/plan | while read -r _ name base torn; do
    pc-log apply /dev/vdb /dev/vdc "$applied" "$base" || fail "$name: replay up to $base failed"
    applied=$base
    pc-dm create pcsnap "0 $SECTORS snapshot /dev/vdc /dev/ram0 N 8" || fail "$name: no snapshot"
    if [ "$torn" != - ]; then
        pc-log apply /dev/vdb /dev/mapper/pcsnap -l "$torn" || fail "$name: torn writes failed"
    fi
    if mount_fs /dev/mapper/pcsnap 2>/out/$name.mount; then
        tar -cf /out/$name.before.tar -C /mnt . 2>>/out/$name.mount
        /tandrel /case/bond /mnt 2>/out/$name.stderr
        echo $? >/out/$name.status
        tar -cf /out/$name.after.tar -C /mnt . 2>>/out/$name.mount
        umount /mnt 2>>/out/$name.mount || echo "umount failed" >>/out/$name.mount
    else
        echo "mount failed" >>/out/$name.mount
    fi
    # Raw, so the host can tell error lines by their level.
    dmesg -r -c >/out/$name.dmesg
    pc-dm remove pcsnap || fail "$name: cannot drop the snapshot"
    echo "$name" >>/out/done
done
echo $(($(date +%s) - started)) >/out/replay.seconds

tar -cf /dev/vdd -C /out . || fail "cannot write the results"
finish
