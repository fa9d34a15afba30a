#!/bin/bash
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Runs the real static tandrel against a real Linux kernel's Bluetooth stack:
# one boot of Debian's generic kernel in QEMU with a busybox initramfs runs
# every case in turn; each registers virtual controllers through hci_vhci,
# or hci_uart where the kernel has no hci_vhci (answered by our
# vhci-responder), runs tandrel on a prepared store tree of its own and
# removes its controllers again. The guest sends back tandrel's exit status
# and the resulting tree of each case over a port of its own.
#
# usage: run_qemu_test.sh --tandrel PATH --responder PATH --make-bond PATH
#                         --cache DIR --work DIR [--arch ARCH] [--emu PATH]
#                         [--emulator COMMAND]
# ARCH is the Debian architecture the programs are built for (amd64 unless
# given); the kernel and the guest's busybox are Debian's for it. A cross
# build's bond file maker runs on this host under COMMAND (qemu-user).
# Exit status: 0 all cases passed, 77 skipped (this machine cannot run QEMU at
# all), anything else a failure.
set -euo pipefail

# The bound is there for a guest that hangs, with room for the zero-address
# case's 10 s wait on a machine shared with parallel builds.
VM_TIMEOUT=600

TANDREL= RESPONDER= MAKE_BOND= EMU=
. "$(dirname "$0")/../vm/lib.sh"
vm_options "tandrel responder make-bond emu" "$@"
vm_programs TANDREL RESPONDER MAKE_BOND ${EMU:+EMU}
vm_prepare

# --- The guest image shared by every case ------------------------------------
rm -rf "$WORK"
mkdir -p "$WORK"
GUEST=$WORK/guest
vm_initramfs "$GUEST" "$(dirname "$0")/guest_init.sh"
install -m 0755 "$RESPONDER" "$GUEST/bin/vhci-responder"
install -m 0755 "$TANDREL" "$GUEST/tandrel"
# The result port's modules first: the guest reports even a failed insmod.
vm_copy_modules "$GUEST/modules" "${VM_RESULT_MODULES[@]}" "$VM_BT_TRANSPORT"
mkdir -p "$GUEST/case"

# --- Store fixtures -----------------------------------------------------------
. "$(dirname "$0")/../vm/store.sh"
ZERO_ADAPTER=00:00:00:00:00:00

# Every adapter directory the program could wrongly pick holds a device it
# would update, so a wrong pick shows in the tree.
make_store() { # ROOT
    local adapter
    mkdir -p "$1/var/lib/bluetooth"
    for adapter in "$ADAPTER" "$OTHER_ADAPTER" "$ZERO_ADAPTER"; do
        store_add_adapter "$1" "$adapter"
        store_add_device "$1" "$adapter" "$UPDATED_DEVICE" "$OLD_KEY" 0644
        store_add_device "$1" "$adapter" "$CURRENT_DEVICE" "$CURRENT_KEY" 0644
    done
}

ORIGINAL=$WORK/original
make_store "$ORIGINAL/root"
BOND=$GUEST/case/bond
store_bond "$BOND"

# What a successful sync on $ADAPTER leaves.
EXPECTED=$WORK/expected
cp -a "$ORIGINAL/root" "$EXPECTED"
store_expect_updates "$EXPECTED" "$ADAPTER" "$UPDATED_DEVICE" "$NEW_KEY"

# --- Running and comparing ----------------------------------------------------
# One line per entry: path, type, mode, owner; contents are compared apart.
manifest() {
    (cd "$1" && find . -mindepth 1 -printf '%P %y %m %U:%G\n' | LC_ALL=C sort)
}

# Fails unless the two trees hold the same entries with the same types, modes,
# owners and bytes.
same_tree() { # WHAT ACTUAL WANTED
    if ! diff -u <(manifest "$3") <(manifest "$2") >"$WORK/diff.txt" ||
        ! diff -r --no-dereference "$3" "$2" >>"$WORK/diff.txt" 2>&1; then
        cat "$WORK/diff.txt" >&2
        die "$1"
    fi
}

# Adds a case to the guest: its store tree ROOT and the controllers it
# registers, the first named as hci0.
add_case() { # NAME ROOT CONTROLLERS...
    local name=$1 root=$2
    shift 2
    mkdir -p "$GUEST/case/$name"
    cp -a "$root" "$GUEST/case/$name/root"
    echo "$name $*" >>"$GUEST/case/cases"
}

# Boots the guest once for every case added and splits what it sent back
# into $WORK/NAME/result.txt per case.
run_cases() {
    vm_cpio "$GUEST" "$WORK/initrd"
    vm_result_port "$WORK/result.log"
    vm_run cases "$VM_TIMEOUT" "$WORK/console.log" -m 256 -smp 1 \
        -kernel "$VM_BOOT_KERNEL" -initrd "$WORK/initrd" \
        -append "$VM_KERNEL_ARGS" \
        -serial "file:$WORK/console.log" "${VM_RESULT_ARGS[@]}"
    echo "one boot for $(wc -l <"$GUEST/case/cases") cases: VM ran ${vm_seconds}s"
    tr -d '\r' <"$WORK/result.log" >"$WORK/result.txt"
    if grep -q '^TANDREL-ERROR' "$WORK/result.txt"; then
        show_console
        die "guest reported: $(grep '^TANDREL-ERROR' "$WORK/result.txt")"
    fi
    grep -qx 'CASES-END' "$WORK/result.txt" || { show_console; die "the guest did not finish every case"; }
    local name
    while read -r name _; do
        mkdir -p "$WORK/$name/result"
        sed -n "/^CASE $name\$/,/^TREE-END\$/p" "$WORK/result.txt" >"$WORK/$name/result.txt"
    done <"$GUEST/case/cases"
}

show_console() {
    echo "--- guest console (last 60 lines)" >&2
    tail -n 60 "$WORK/console.log" >&2 || true
}

# Reads the result of case NAME: sets case_status and unpacks the tree the
# guest sent back into $WORK/NAME/result.
case_result() { # NAME
    local name=$1 dir=$WORK/$1 registered
    case_status=$(sed -n 's/^TANDREL-STATUS \([0-9]*\)$/\1/p' "$dir/result.txt")
    if [ -z "$case_status" ] || ! grep -q '^TREE-END$' "$dir/result.txt"; then
        show_console
        die "$name: the guest sent back no complete result"
    fi
    sed -n '/^TREE-BEGIN$/,/^TREE-END$/p' "$dir/result.txt" | sed '1d;$d' | base64 -d >"$dir/tree.tar" ||
        die "$name: the tree sent back is not valid base64"
    tar -x --numeric-owner --same-owner -p -f "$dir/tree.tar" -C "$dir/result" ||
        die "$name: the tree sent back is not a valid tar stream"
    registered=$(sed -n 's/^LOG vhci-responder: \(.* registered as hci[0-9]*\).*/\1/p' "$dir/result.txt" |
        paste -sd, -)
    echo "$name: ${registered:-no controller}; tandrel status $case_status"
}

expect_status() { # NAME WANTED
    [ "$case_status" = "$2" ] || die "$1: tandrel exited with status $case_status, expected $2"
}

# The device to update has its info as a symbolic link to a file with the
# old key elsewhere in the tree. Opened without O_NOFOLLOW (say, with another
# architecture's flag values), it would be read and replaced: the link would
# become a file with the new key and a backup would appear. Status 1, and
# nothing changed, link and target alike.
LINKED=$WORK/linked
cp -a "$ORIGINAL/root" "$LINKED"
linked_device=$LINKED/var/lib/bluetooth/$ADAPTER/$UPDATED_DEVICE
mkdir -p "$LINKED/elsewhere"
mv "$linked_device/info" "$LINKED/elsewhere/info"
ln -s ../../../../../elsewhere/info "$linked_device/info"

add_case no_controller "$ORIGINAL/root"
add_case one_controller "$ORIGINAL/root" "$ADAPTER"
add_case two_controllers "$ORIGINAL/root" "$ADAPTER" "$OTHER_ADAPTER"
add_case zero_address "$ORIGINAL/root" "$ZERO_ADAPTER"
add_case symlinked_info "$LINKED" "$ADAPTER"
run_cases

case_result no_controller
expect_status no_controller 3
same_tree "no_controller: the store changed" "$WORK/no_controller/result" "$ORIGINAL/root"

case_result one_controller
expect_status one_controller 0
same_tree "one_controller: the store differs from the expected one" \
    "$WORK/one_controller/result" "$EXPECTED"
if [ -n "$EMU" ]; then
    cp -a "$ORIGINAL/root" "$WORK/emulated"
    emu_status=0
    timeout 60 "$EMU" --adapter "$ADAPTER" -- "$TANDREL" "$BOND" "$WORK/emulated" || emu_status=$?
    [ "$emu_status" -eq 0 ] || die "one_controller: under tandrel-hci-emu tandrel exited with status $emu_status"
    same_tree "one_controller: the kernel run and the emulated run left different stores" \
        "$WORK/one_controller/result" "$WORK/emulated"
    echo "one_controller: same store, modes and owners as under tandrel-hci-emu"
else
    echo "one_controller: NOTE tandrel-hci-emu is not built; compared with the expected store only"
fi

case_result two_controllers
expect_status two_controllers 3
same_tree "two_controllers: the store changed" "$WORK/two_controllers/result" "$ORIGINAL/root"

case_result zero_address
expect_status zero_address 1
same_tree "zero_address: the store changed" "$WORK/zero_address/result" "$ORIGINAL/root"

case_result symlinked_info
expect_status symlinked_info 1
same_tree "symlinked_info: the store changed" "$WORK/symlinked_info/result" "$LINKED"

echo "all 5 cases passed"
