#!/bin/busybox sh
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# The kernel test's guest: its first and only process. It runs the cases of
# /case/cases in turn, one line each, "NAME CONTROLLER...": it registers
# the controllers (one vhci-responder each, through the platform's
# transport), runs tandrel on /case/bond and /case/NAME/root, reports, then
# removes the controllers and waits until the kernel has none left, so that
# the next case meets the kernel as a fresh boot would. Over the result port
# that /platform.conf names it sends, for each case:
#   CASE <name>, the responders' lines as LOG <line>, TANDREL-STATUS <n>,
#   then the store tree as a base64 tar stream between TREE-BEGIN and
#   TREE-END lines;
# CASES-END after the last, or TANDREL-ERROR <what> when the VM itself could
# not get that far. It then powers the VM off, so the host never waits for a
# timeout.

. /vm-guest.sh
. /platform.conf

fail() {
    echo "guest: $*" >&2
    echo "TANDREL-ERROR $*" >"$RESULT"
    finish
}

# The result port's modules come first in the list: the guest reports even
# a failed insmod.
load_modules
open_result_port

case $TRANSPORT in
hci_vhci)
    [ -c /dev/vhci ] || fail "/dev/vhci missing after loading hci_vhci"
    ;;
hci_uart)
    # The responder's pseudo-terminals.
    mkdir -p /dev/pts
    mount -t devpts devpts /dev/pts || fail "cannot mount devpts"
    ;;
*) fail "unknown Bluetooth transport $TRANSPORT" ;;
esac

controllers_left() { ls -d /sys/class/bluetooth/hci* >/dev/null 2>&1; }

while read -r name controllers; do
    echo "guest: case $name" >&2
    # One controller at a time, so that the first one named is hci0.
    index=0
    responders=
    : >/tmp/responders.log
    for address in $controllers; do
        ready=/tmp/ready.$index
        rm -f "$ready"
        vhci-responder $RESPONDER_OPTIONS "$address" "$ready" 2>>/tmp/responders.log &
        responders="$responders $!"
        tries=0
        while [ ! -e "$ready" ]; do
            tries=$((tries + 1))
            [ $tries -le 600 ] || fail "$name: controller $address not set up within 60 s"
            kill -0 $! 2>/dev/null || fail "$name: vhci-responder for $address exited"
            sleep 0.1
        done
        index=$((index + 1))
    done

    /tandrel /case/bond "/case/$name/root"
    status=$?
    cat /tmp/responders.log >&2
    echo "guest: $name: tandrel exited with status $status" >&2
    {
        echo "CASE $name"
        sed 's/^/LOG /' /tmp/responders.log
        echo "TANDREL-STATUS $status"
        echo "TREE-BEGIN"
        tar -C "/case/$name/root" -cf - . | base64
        echo "TREE-END"
    } >"$RESULT"

    [ -z "$responders" ] || kill $responders
    wait
    tries=0
    while controllers_left; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || fail "$name: the kernel still has a controller 10 s after its responder ended"
        sleep 0.1
    done
done </case/cases

echo "CASES-END" >"$RESULT"
finish
