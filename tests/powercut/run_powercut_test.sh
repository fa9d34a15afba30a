#!/bin/bash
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
# Every subset of ext4's batches is about 2000 states, 250 s in the VM.
[ "$MODE" != all ] || VM_TIMEOUT=2400
vm_prepare xfsprogs btrfs-progs e2fsprogs python3
echo "file systems: $FS; torn states: $MODE, seed $SEED"

rm -rf "$WORK"
mkdir -p "$WORK"

# --- The store ----------------------------------------------------------------
# On the one adapter the VM has: two devices updated for the first time (a
# backup is made), one updated that already has an older backup (kept), one
# whose key is current (untouched), and the adapter's settings. Another
# adapter's directory must not change either.
ADAPTER=01:23:45:67:89:AB
OTHER_ADAPTER=01:23:45:67:89:AC
FIRST_DEVICE=66:55:44:33:22:11
SECOND_DEVICE=66:55:44:33:22:12
BACKED_UP_DEVICE=66:55:44:33:22:13
CURRENT_DEVICE=11:22:33:44:55:66
OLD_KEYS=(00112233445566778899AABBCCDDEEFF 101112131415161718191A1B1C1D1E1F 202122232425262728292A2B2C2D2E2F)
NEW_KEYS=(F0E1D2C3B4A5968778695A4B3C2D1E0F E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEF D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF)
OLDER_KEY=303132333435363738393A3B3C3D3E3F
CURRENT_KEY=0123456789ABCDEF0123456789ABCDEF
# The directories are another user's; each info is root's, of another
# group, as tandrel updates only an info the daemon (root without the right
# to override permissions) can read afterwards.
STORE_UID=1234
STORE_GID=5678

info_with_key() { # KEY NAME
    printf '[General]\nName=%s\nClass=0x002508\nTrusted=true\n\n' "$2"
    printf '[LinkKey]\nKey=%s\nType=4\nPINLength=0\n\n' "$1"
    printf '[DeviceID]\nSource=2\nVendor=1356\nProduct=1476\nVersion=256\n'
}

add_device() { # ROOT ADAPTER DEVICE KEY MODE
    local dir=$1/var/lib/bluetooth/$2/$3
    mkdir -p "$dir"
    chmod 0700 "$dir"
    info_with_key "$4" "Device $3" >"$dir/info"
    chmod "$5" "$dir/info"
    chown "$STORE_UID:$STORE_GID" "$dir"
    chown "0:$STORE_GID" "$dir/info"
}

ORIGINAL=$WORK/original
store=$ORIGINAL/var/lib/bluetooth
mkdir -p "$store/$ADAPTER" "$store/$OTHER_ADAPTER"
chmod 0700 "$store/$ADAPTER" "$store/$OTHER_ADAPTER"
printf '[General]\nDiscoverable=false\nAlias=test adapter\n' >"$store/$ADAPTER/settings"
chmod 0600 "$store/$ADAPTER/settings"
add_device "$ORIGINAL" "$ADAPTER" "$FIRST_DEVICE" "${OLD_KEYS[0]}" 0644
add_device "$ORIGINAL" "$ADAPTER" "$SECOND_DEVICE" "${OLD_KEYS[1]}" 0600
add_device "$ORIGINAL" "$ADAPTER" "$BACKED_UP_DEVICE" "${OLD_KEYS[2]}" 0640
info_with_key "$OLDER_KEY" "Device $BACKED_UP_DEVICE" >"$store/$ADAPTER/$BACKED_UP_DEVICE/info.before-tandrel"
chmod 0600 "$store/$ADAPTER/$BACKED_UP_DEVICE/info.before-tandrel"
add_device "$ORIGINAL" "$ADAPTER" "$CURRENT_DEVICE" "$CURRENT_KEY" 0600
add_device "$ORIGINAL" "$OTHER_ADAPTER" "$FIRST_DEVICE" "${OLD_KEYS[0]}" 0600

BOND=$WORK/bond
"$MAKE_BOND" "$BOND" "$FIRST_DEVICE" "${NEW_KEYS[0]}" "$SECOND_DEVICE" "${NEW_KEYS[1]}" \
    "$BACKED_UP_DEVICE" "${NEW_KEYS[2]}" "$CURRENT_DEVICE" "$CURRENT_KEY" ||
    die "cannot write the bond file"

# What a complete run leaves, worked out by hand: a first backup is the old
# info (root's, 0600), an older backup stays, each new info has the bond
# file's key, the old owner and the old mode less 077.
EXPECTED=$WORK/expected
cp -a "$ORIGINAL" "$EXPECTED"
index=0
for device in "$FIRST_DEVICE" "$SECOND_DEVICE" "$BACKED_UP_DEVICE"; do
    dir=$EXPECTED/var/lib/bluetooth/$ADAPTER/$device
    mode=$(stat -c %a "$dir/info")
    if [ ! -e "$dir/info.before-tandrel" ]; then
        cp "$dir/info" "$dir/info.before-tandrel"
        chown 0:0 "$dir/info.before-tandrel"
        chmod 0600 "$dir/info.before-tandrel"
    fi
    info_with_key "${NEW_KEYS[$index]}" "Device $device" >"$dir/info"
    chmod "$(printf '%o' $((0$mode & 0600)))" "$dir/info"
    index=$((index + 1))
done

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
        -append "console=$VM_CONSOLE panic=-1 loglevel=4 cryptomgr.notests" \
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
