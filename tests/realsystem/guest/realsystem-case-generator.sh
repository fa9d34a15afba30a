#!/bin/sh
# A systemd generator of the real-system test: in the failed_run case it
# takes Bluetooth sockets away from tandrel's unit, as an administrator's
# drop-in might, so that tandrel fails under the unit before it touches the
# store. A generator acts before any unit is loaded, so the one image serves
# every case.
case " $(cat /proc/cmdline) " in
*" realsystem.case=failed_run "*)
    mkdir -p "$1/tandrel@.service.d"
    # The empty assignment drops the shipped list; the next one is the whole
    # list.
    printf '[Service]\nRestrictAddressFamilies=\nRestrictAddressFamilies=AF_UNIX\n' \
        >"$1/tandrel@.service.d/no-bluetooth.conf"
    ;;
esac
