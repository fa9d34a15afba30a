#!/bin/bash
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# The check inside the booted test system, run once multi-user.target is
# reached. It only gathers facts; the host judges them. It waits for
# bluetooth.service to become active on its own (asking org.bluez over D-Bus
# first would start the daemon by activation and hide a failed start), then
# for the adapter to be powered by the daemon, then makes the controller ask
# the host for the link key of each device and records the answers. Three
# more parts follow in the same boot: the failed run (see failed_run below),
# the bond file on a partition that anyone may write (see open_mount) and a
# controller plugged in while the daemon is stopped (see hotplug). It
# reports over the second serial port (RESULT), one fact a line, each part
# after a line PART NAME, ending with REALSYSTEM-END, and powers off.
set -uo pipefail
. /etc/realsystem.conf

stty -F "$RESULT" raw -echo 2>/dev/null
exec 3>"$RESULT"
say() { printf '%s\n' "$*" >&3; }

finish() {
    say "REALSYSTEM-END"
    exec 3>&-
    sync
    systemctl poweroff --force
    sleep 60
}
fail() {
    echo "realsystem-check: $*" >&2
    say "REALSYSTEM-ERROR $*"
    report
    finish
}

# Polls COMMAND every 0.1 s for up to SECONDS; says how long it took.
wait_for() { # WHAT SECONDS COMMAND...
    local what=$1 tenths=$(($2 * 10)) i=0
    shift 2
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ $i -le $tenths ] || return 1
        sleep 0.1
    done
    say "WAITED $what $i"
}

# The facts the host judges, also after a failure. The journal is this
# part's: from the boot, or from where the part began. The unit is tandrel's
# that the part enabled, and the bond file the one it was given: its mode
# and owner, and the file system mounted at its directory with its options.
JOURNAL_FROM=(-b)
BOND_UNIT=$TANDREL_UNIT
BOND_FILE=$BOND_PATH
report() {
    local unit line
    say "BOND $BOND_FILE $(stat -c '%a %u:%g' "$BOND_FILE" 2>&1)" \
        "$(awk -v dir="${BOND_FILE%/*}" '$2 == dir { print $3, $4 }' /proc/mounts)"
    for unit in "$BOND_UNIT" "$NOOP_UNIT" bluetooth.service "realsystem-controller@$CONTROLLER_INSTANCE.service"; do
        say "UNIT $unit $(systemctl show "$unit" -p ActiveState -p Result -p ExecMainStatus \
            -p InactiveExitTimestampMonotonic -p ExecMainStartTimestampMonotonic \
            -p ExecMainExitTimestampMonotonic -p ActiveEnterTimestampMonotonic | paste -sd' ')"
    done
    say "UNIT multi-user.target $(systemctl show multi-user.target -p ActiveEnterTimestampMonotonic)"
    # What systemd itself logged about the two units, in order.
    journalctl "${JOURNAL_FROM[@]}" -o short-monotonic --no-hostname -u "$BOND_UNIT" -u bluetooth.service |
        while IFS= read -r line; do say "JOURNAL $line"; done
    journalctl "${JOURNAL_FROM[@]}" -o short-monotonic --no-hostname -u "realsystem-controller@$CONTROLLER_INSTANCE.service" |
        while IFS= read -r line; do say "LOG $line"; done
    [ -f /run/vhci-answers ] && while IFS= read -r line; do say "ANSWER $line"; done </run/vhci-answers
    # When each command reached the controller and was answered, and what
    # the kernel said about its controllers: a command it gave up on then
    # shows whether it ever reached the controller.
    [ -f /run/vhci-trace ] && while IFS= read -r line; do say "TRACE $line"; done </run/vhci-trace
    journalctl "${JOURNAL_FROM[@]}" -k -o short-monotonic --no-hostname | grep -i 'bluetooth\|hci' |
        while IFS= read -r line; do say "KERNEL $line"; done
    find /var/lib/bluetooth -mindepth 1 -printf 'STORE %P %y %m %U:%G\n' | LC_ALL=C sort >&3
    find /var/lib/bluetooth -type f -name 'info*' -exec grep -H '^Key=' {} + |
        sed 's|^/var/lib/bluetooth/|KEY |' | LC_ALL=C sort >&3
}

# Once the daemon has started on its own: the adapter powered, then the
# kernel's answer to each device's link key request.
ask_for_keys() {
    wait_for bluetooth-active 60 systemctl is-active --quiet bluetooth.service ||
        fail "bluetooth.service did not become active within 60 s"
    wait_for adapter-powered 30 powered || fail "the daemon did not power the adapter on within 30 s"
    # The adapter can show as powered a moment before the kernel holds the
    # keys the daemon loads, and a request sent then gets a negative reply,
    # even for a device whose key is current. So the requests wait until
    # the kernel's key list (in debugfs) holds every key of the store; a
    # fixed pause shrinks to nothing on a busy machine.
    wait_for keys-loaded 30 keys_loaded || fail "the kernel did not hold the store's link keys within 30 s"
    for device in $DEVICES; do
        echo "$device" >/run/vhci-control
    done
    wait_for answers 10 answered || fail "the kernel did not answer every link key request within 10 s"
}
powered() {
    [ "$(busctl get-property org.bluez /org/bluez/hci0 org.bluez.Adapter1 Powered)" = "b true" ]
}
answered() { [ "$(wc -l </run/vhci-answers)" -ge "$(echo $DEVICES | wc -w)" ]; }
# The kernel's list of link keys (a line per key: the device, the key's
# type, the key in hex, the PIN length) holds the key that the store gives
# each device. The key too: after a restart of the daemon the list still
# holds the keys the last run loaded until the new one loads its own. A
# store without any key is a fault of the test.
keys_loaded() {
    local info device key count=0
    for info in /var/lib/bluetooth/*/??:??:??:??:??:??/info; do
        key=$(sed -n 's/^Key=\([0-9A-Fa-f]\{32\}\)$/\1/p' "$info" 2>/dev/null)
        [ -n "$key" ] || continue
        device=${info%/info}
        device=${device##*/}
        grep -qi "^$device [0-9]* $key " /sys/kernel/debug/bluetooth/hci0/link_keys || return 1
        count=$((count + 1))
    done
    [ "$count" -gt 0 ]
}

# A part that starts the daemon again: it is stopped, the store put back as
# it was before the boot's first run, and the journal reported from here on.
# tandrel's unit is wanted by the daemon's, so it runs at each start of the
# daemon, as at boot.
begin_rerun() { # PART
    say "PART $1"
    JOURNAL_FROM=(--after-cursor="$(journalctl -n 0 --show-cursor | sed -n 's/^-- cursor: //p')")
    # The controller keeps its trace open; each part reports its own lines,
    # from the adapter's power-off on.
    : >/run/vhci-trace
    systemctl stop bluetooth.service || fail "cannot stop bluetooth.service"
    rm -rf /var/lib/bluetooth /run/vhci-answers
    cp -a "$STORE_BEFORE" /var/lib/bluetooth
}

# The failed run: a drop-in (as an administrator's might) takes Bluetooth
# sockets away from tandrel's unit, so that tandrel fails under the unit
# before it touches the store.
failed_run() {
    begin_rerun failed_run
    mkdir -p /run/systemd/system/tandrel@.service.d
    # The empty assignment drops the shipped list; the next one is the whole
    # list.
    printf '[Service]\nRestrictAddressFamilies=\nRestrictAddressFamilies=AF_UNIX\n' \
        >/run/systemd/system/tandrel@.service.d/no-bluetooth.conf
    systemctl daemon-reload
    systemctl start bluetooth.service || fail "cannot start bluetooth.service again"
    ask_for_keys
    report
}

# The bond file on the partition mounted with umask=000, as a desktop's
# automounter or a partition shared with another system gives it: anyone
# may write it, so tandrel must refuse it and leave the store alone. The
# failed run's drop-in goes, so that nothing else stops tandrel, and the
# unit for this file is enabled in place of the one for the safe partition.
open_mount() {
    begin_rerun open_mount
    BOND_UNIT=$OPEN_UNIT
    BOND_FILE=$OPEN_BOND_PATH
    rm -f /run/systemd/system/tandrel@.service.d/no-bluetooth.conf
    systemctl disable --quiet "$TANDREL_UNIT" && systemctl enable --quiet "$OPEN_UNIT" ||
        fail "cannot enable $OPEN_UNIT in place of $TANDREL_UNIT"
    systemctl daemon-reload
    systemctl start bluetooth.service || fail "cannot start bluetooth.service again"
    ask_for_keys
    report
}

# The open_mount part left the unit for the open partition enabled: the one
# for the safe partition takes its place again.
enable_safe_unit() {
    BOND_UNIT=$TANDREL_UNIT
    BOND_FILE=$BOND_PATH
    systemctl disable --quiet "$OPEN_UNIT" && systemctl enable --quiet "$TANDREL_UNIT" ||
        fail "cannot enable $TANDREL_UNIT in place of $OPEN_UNIT"
    systemctl daemon-reload
}

# The controller plugged in while the daemon is stopped, and set up slowly
# up to its address, so that tandrel's unit starts while the kernel still
# has no address for it (tandrel waits for the address). The controller of
# the boot is unplugged first; nothing but the new one's arrival (udev wants
# bluetooth.target, which wants the daemon) starts the daemon again.
hotplug() {
    begin_rerun hotplug
    enable_safe_unit
    systemctl stop "realsystem-controller@$CONTROLLER_INSTANCE.service" ||
        fail "cannot unplug the controller of the boot"
    wait_for unplugged 10 test ! -e /sys/class/bluetooth/hci0 ||
        fail "the kernel still has hci0 10 s after its controller went"
    CONTROLLER_INSTANCE=$HOTPLUG_MS
    say "BEFORE-HOTPLUG bluetooth.service $(systemctl is-active bluetooth.service)"
    touch /run/realsystem-hotplug
    systemctl start "realsystem-controller@$CONTROLLER_INSTANCE.service" || fail "cannot plug the controller in"
    ask_for_keys
    report
}

kernel_argument() { # NAME: the value of realsystem.NAME= on the command line
    sed -n "s/.*realsystem\.$1=\([a-z_0-9]*\).*/\1/p" /proc/cmdline
}
# The controller present at boot names itself on the command line, as does
# how late the plugged-in one answers (if there is one).
CONTROLLER_INSTANCE=$(kernel_argument controller)
HOTPLUG_MS=$(kernel_argument hotplug)
# What this system is made of, for the record.
say "VERSION debian $(cat /etc/debian_version)"
say "VERSION architecture $(dpkg --print-architecture) ($(uname -m))"
say "VERSION kernel $(uname -r)"
say "VERSION systemd $(dpkg-query -W -f '${Version}' systemd)"
say "VERSION bluez $(dpkg-query -W -f '${Version}' bluez)"

say "PART boot"
ask_for_keys
report
failed_run
open_mount
# Only where the host asks for it (realsystem.hotplug=MS; not on arm64).
[ -z "$HOTPLUG_MS" ] || hotplug
finish
