#!/bin/busybox sh
# The test VM's first and only process. It loads the Bluetooth modules, starts
# one vhci-responder per controller named in /case/case.conf, runs tandrel on
# /case/bond and /case/root, and reports over the result port that
# /platform.conf names (a second serial port, or a virtio console where the
# machine has only one serial port):
#   TANDREL-STATUS <n>, then the store tree as a base64 tar stream between
#   TREE-BEGIN and TREE-END lines,
# or TANDREL-ERROR <what> when the VM itself could not get that far.
# It then powers the VM off, so the host never waits for a timeout.

export PATH=/bin
# The applet links are made here: busybox finds itself through /proc.
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp

# RESULT (the result port's device) and TRANSPORT (how controllers reach
# the kernel: hci_vhci or hci_uart).
. /platform.conf

finish() {
    # Closing the port waits until everything written has been sent.
    sync
    poweroff -f
    sleep 60
}

fail() {
    echo "guest: $*" >&2
    echo "TANDREL-ERROR $*" >"$RESULT"
    finish
}

. /case/case.conf || fail "no case configuration"

# The result port's modules come first in the list.
for module in $(cat /modules/order); do
    insmod "/modules/$module.ko" || fail "insmod $module"
done
tries=0
while [ ! -c "$RESULT" ]; do
    tries=$((tries + 1))
    [ $tries -le 50 ] || fail "$RESULT missing"
    sleep 0.1
done
# Raw, so the tty layer adds no carriage returns to what the host decodes.
stty -F "$RESULT" raw -echo 2>/dev/null

case $TRANSPORT in
hci_vhci)
    [ -c /dev/vhci ] || fail "/dev/vhci missing after loading hci_vhci"
    responder_options=
    ;;
hci_uart)
    # The responder's pseudo-terminals.
    mkdir -p /dev/pts
    mount -t devpts devpts /dev/pts || fail "cannot mount devpts"
    responder_options=--hci-uart
    ;;
*) fail "unknown Bluetooth transport $TRANSPORT" ;;
esac

# One controller at a time, so that the first one named is hci0.
index=0
for address in $CONTROLLERS; do
    ready=/tmp/ready.$index
    vhci-responder $responder_options "$address" "$ready" &
    tries=0
    while [ ! -e "$ready" ]; do
        tries=$((tries + 1))
        [ $tries -le 600 ] || fail "controller $address not set up within 60 s"
        kill -0 $! 2>/dev/null || fail "vhci-responder for $address exited"
        sleep 0.1
    done
    echo "guest: controller $address set up" >&2
    index=$((index + 1))
done

/tandrel /case/bond /case/root
status=$?
echo "guest: tandrel exited with status $status" >&2

{
    echo "TANDREL-STATUS $status"
    echo "TREE-BEGIN"
    tar -C /case/root -cf - . | base64
    echo "TREE-END"
} >"$RESULT"
finish
