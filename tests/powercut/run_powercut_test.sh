#!/bin/bash
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Pulls the plug on the real static tandrel at every moment that matters. For
# each file system, one VM records every block write, flush and FUA that the
# file system sends to its disk while tandrel updates several devices
# (through dm-log-writes), then rebuilds the disk as a power cut would have
# left it at each flush or FUA point and in torn states, and archives each
# state before and after running tandrel again; check_states.py judges them.
#
# usage: run_powercut_test.sh --tandrel PATH --responder PATH --make-bond PATH
#          --dm PATH --log PATH --cache DIR --work DIR
#          [--fs "ext4 xfs"] [--mode sample:N|all] [--seed N] [--expect-violations]
# The environment variable TANDREL_POWERCUT=full makes it the full run: ext4,
# xfs and btrfs, every subset of every torn batch.
# --expect-violations is the harness's self-test: given a build that does not
# sync its temporary file, it passes only if the states are reported as
# violating the claim.
# Exit status: 0 passed, 77 skipped (QEMU cannot run here), else a failure.
set -euo pipefail

VM_TIMEOUT=900

TANDREL= RESPONDER= MAKE_BOND= DM= LOG= FS="ext4 xfs" MODE=sample:64 SEED=1 EXPECT_VIOLATIONS=
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../vm/lib.sh"
vm_options "tandrel responder make-bond dm log fs mode seed expect-violations!" "$@"
vm_programs TANDREL RESPONDER MAKE_BOND DM LOG
if [ "${TANDREL_POWERCUT:-}" = full ] && [ -z "$EXPECT_VIOLATIONS" ]; then
    FS="ext4 xfs btrfs" MODE=all
fi
# Every subset of ext4's batches is thousands of states: a longer bound.
[ "$MODE" != all ] || VM_TIMEOUT=2400
vm_prepare xfsprogs btrfs-progs e2fsprogs python3
echo "file systems: $FS; torn states: $MODE, seed $SEED"

rm -rf "$WORK"
mkdir -p "$WORK"

# --- The store ----------------------------------------------------------------
# On the one adapter the VM has: two devices updated for the first time (a
# backup is made), one updated that already has an older backup (kept), one
# whose key is current (untouched), and the adapter's settings. Another
# adapter's directory must not change either. The directories are another
# user's, each info root's of another group (tests/vm/store.sh).
. "$HERE/../vm/store.sh"
SECOND_DEVICE=66:55:44:33:22:12
BACKED_UP_DEVICE=66:55:44:33:22:13
OLD_KEYS=("$OLD_KEY" 101112131415161718191A1B1C1D1E1F 202122232425262728292A2B2C2D2E2F)
NEW_KEYS=("$NEW_KEY" E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEF D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF)
OLDER_KEY=303132333435363738393A3B3C3D3E3F

ORIGINAL=$WORK/original
store=$ORIGINAL/var/lib/bluetooth
store_add_adapter "$ORIGINAL" "$ADAPTER"
store_add_adapter "$ORIGINAL" "$OTHER_ADAPTER"
printf '[General]\nDiscoverable=false\nAlias=test adapter\n' >"$store/$ADAPTER/settings"
chmod 0600 "$store/$ADAPTER/settings"
store_add_device "$ORIGINAL" "$ADAPTER" "$UPDATED_DEVICE" "${OLD_KEYS[0]}" 0644
store_add_device "$ORIGINAL" "$ADAPTER" "$SECOND_DEVICE" "${OLD_KEYS[1]}" 0600
store_add_device "$ORIGINAL" "$ADAPTER" "$BACKED_UP_DEVICE" "${OLD_KEYS[2]}" 0640
store_info "$BACKED_UP_DEVICE" "$OLDER_KEY" >"$store/$ADAPTER/$BACKED_UP_DEVICE/info.before-tandrel"
chmod 0600 "$store/$ADAPTER/$BACKED_UP_DEVICE/info.before-tandrel"
store_add_device "$ORIGINAL" "$ADAPTER" "$CURRENT_DEVICE" "$CURRENT_KEY" 0600
store_add_device "$ORIGINAL" "$OTHER_ADAPTER" "$UPDATED_DEVICE" "${OLD_KEYS[0]}" 0600

BOND=$WORK/bond
store_bond "$BOND" "$UPDATED_DEVICE" "${NEW_KEYS[0]}" "$SECOND_DEVICE" "${NEW_KEYS[1]}" \
    "$BACKED_UP_DEVICE" "${NEW_KEYS[2]}" "$CURRENT_DEVICE" "$CURRENT_KEY"

# What a complete run leaves.
EXPECTED=$WORK/expected
cp -a "$ORIGINAL" "$EXPECTED"
store_expect_updates "$EXPECTED" "$ADAPTER" "$UPDATED_DEVICE" "${NEW_KEYS[0]}" \
    "$SECOND_DEVICE" "${NEW_KEYS[1]}" "$BACKED_UP_DEVICE" "${NEW_KEYS[2]}"

# --- The guest image ------------------------------------------------------------
BASE=$WORK/base
vm_initramfs "$BASE" "$HERE/guest_init.sh"
install -m 0755 "$RESPONDER" "$BASE/bin/vhci-responder"
install -m 0755 "$DM" "$BASE/bin/pc-dm"
install -m 0755 "$LOG" "$BASE/bin/pc-log"
install -m 0755 "$TANDREL" "$BASE/tandrel"
mkdir -p "$BASE/case"
cp "$BOND" "$BASE/case/bond"
cp -a "$ORIGINAL" "$BASE/case/root"

make_image() { # FS FILE
    case $1 in
    # A small image otherwise gets 1 KiB blocks; nothing may be left for
    # the kernel to initialise in the background while recording.
    ext4) truncate -s 128M "$2" && mke2fs -q -t ext4 -T default -F \
            -E lazy_itable_init=0,lazy_journal_init=0 "$2" ;;
    # mkfs.xfs refuses anything under 300 MiB.
    xfs) truncate -s 320M "$2" && mkfs.xfs -q -f "$2" ;;
    btrfs) truncate -s 128M "$2" && mkfs.btrfs -q -f "$2" >/dev/null ;;
    *) die "unknown file system $1" ;;
    esac
}

failed=0
for fs in $FS; do
    dir=$WORK/$fs
    mkdir -p "$dir/results"
    make_image "$fs" "$dir/data.img" || die "$fs: cannot make the image"
    cp --sparse=always "$dir/data.img" "$dir/replay.img"
    truncate -s 512M "$dir/log.img" "$dir/results.img"

    rm -rf "$BASE/modules"
    vm_copy_modules "$BASE/modules" crc32c_generic virtio_pci virtio_blk dm_mod dm_log_writes \
        dm_snapshot brd "$fs" hci_vhci
    # The RAM disk that holds each snapshot's copies.
    echo "rd_nr=1 rd_size=262144" >"$BASE/modules/brd.params"
    printf 'FS=%s\nMODE=%s\nSEED=%s\nCONTROLLER=%s\n' "$fs" "$MODE" "$SEED" "$ADAPTER" \
        >"$BASE/case/case.conf"
    vm_cpio "$BASE" "$dir/initrd"

    disks=()
    for image in data log replay results; do
        disks+=(-drive "file=$dir/$image.img,format=raw,if=virtio")
    done
    vm_run "$fs" "$VM_TIMEOUT" "$dir/console.log" -m 1024 -smp 1 \
        -kernel "$VM_BOOT_KERNEL" -initrd "$dir/initrd" \
        -append "$VM_KERNEL_ARGS" \
        -serial "file:$dir/console.log" "${disks[@]}"
    echo "$fs: VM ran ${vm_seconds}s"
    if ! tar -xf "$dir/results.img" -C "$dir/results" 2>"$dir/untar.log"; then
        tail -n 40 "$dir/console.log" >&2
        die "$fs: the guest left no results"
    fi
    status=0
    python3 "$HERE/check_states.py" --fs "$fs" --results "$dir/results" \
        --original "$ORIGINAL" --expected "$EXPECTED" $EXPECT_VIOLATIONS || status=$?
    if [ "$status" -ne 0 ]; then
        failed=1
        echo "--- $fs: guest console (last 20 lines)" >&2
        tail -n 20 "$dir/console.log" >&2
    fi
    # Only the figures and results are kept; the images are large.
    rm -f "$dir/data.img" "$dir/replay.img" "$dir/log.img" "$dir/results.img"
done
[ "$failed" -eq 0 ] || die "the power-cut test failed (see above)"
echo "power-cut test passed on: $FS"
