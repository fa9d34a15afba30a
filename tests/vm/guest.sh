# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# The opening that every test guest's /init shares (busybox sh): the applet
# links, the kernel's file systems, the modules in their order, the result
# port and a power-off that the host sees at once. Copied into each
# initramfs as /vm-guest.sh and sourced first; the /init that sources it
# defines fail, how it tells the host that it could not get further.

export PATH=/bin
# The applet links are made here: busybox finds itself through /proc.
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp

finish() {
    # Closing a port waits until everything written has been sent.
    sync
    poweroff -f
    sleep 60
}

# The modules /modules/order lists, in that order, each with the parameters
# that /modules/NAME.params holds, if any.
load_modules() {
    for module in $(cat /modules/order); do
        insmod "/modules/$module.ko" $(cat "/modules/$module.params" 2>/dev/null) ||
            fail "insmod $module"
    done
}

# Waits for the result port, RESULT (loaded with the modules if it needs
# any), and makes it raw, so that the tty layer adds no carriage returns to
# what the host decodes.
open_result_port() {
    tries=0
    while [ ! -c "$RESULT" ]; do
        tries=$((tries + 1))
        [ $tries -le 50 ] || fail "$RESULT missing"
        sleep 0.1
    done
    stty -F "$RESULT" raw -echo 2>/dev/null
}
