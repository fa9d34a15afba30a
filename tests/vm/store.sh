# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# The device store that the VM tests give tandrel, built on this host:
# the adapter, the devices and their keys, the bond file that names them,
# and the tree a complete run must leave. Sourced by each runner after
# lib.sh (it uses die, and EMULATOR for a cross build's bond file maker).

# The adapter of the guests' controller, and another whose directory tandrel
# must never touch.
ADAPTER=01:23:45:67:89:AB
OTHER_ADAPTER=01:23:45:67:89:AC
# A device whose key the bond file changes, one whose key it already holds,
# and one it names that the store does not know.
UPDATED_DEVICE=66:55:44:33:22:11
CURRENT_DEVICE=11:22:33:44:55:66
ABSENT_DEVICE=AA:BB:CC:DD:EE:FF
OLD_KEY=00112233445566778899AABBCCDDEEFF
NEW_KEY=F0E1D2C3B4A5968778695A4B3C2D1E0F
CURRENT_KEY=0123456789ABCDEF0123456789ABCDEF
ABSENT_KEY=FFEEDDCCBBAA99887766554433221100

# Who owns the device directories and the group of each info, unless a
# runner says otherwise: another user's, so that a run that loses an owner
# or a group shows. Each info itself stays root's: the daemon reads it as
# root without the right to override permissions, so tandrel only updates
# an info root owns.
STORE_UID=1234
STORE_GID=5678

# A device's info as the daemon writes it, holding KEY.
store_info() { # DEVICE KEY
    printf '[General]\nName=Device %s\nClass=0x002508\nTrusted=true\n\n' "$1"
    printf '[LinkKey]\nKey=%s\nType=4\nPINLength=0\n\n' "$2"
    printf '[DeviceID]\nSource=2\nVendor=1356\nProduct=1476\nVersion=256\n'
}

# An adapter's directory below the store ROOT, as the daemon makes it.
store_add_adapter() { # ROOT ADAPTER
    mkdir -p "$1/var/lib/bluetooth/$2"
    chmod 0700 "$1/var/lib/bluetooth/$2"
}

# A device of ADAPTER whose info holds KEY and has MODE (0600 unless given).
store_add_device() { # ROOT ADAPTER DEVICE KEY [MODE]
    local dir=$1/var/lib/bluetooth/$2/$3
    mkdir -p "$dir"
    chmod 0700 "$dir"
    store_info "$3" "$4" >"$dir/info"
    chmod "${5:-0600}" "$dir/info"
    chown "$STORE_UID:$STORE_GID" "$dir"
    chown "0:$STORE_GID" "$dir/info"
}

# The bond file at FILE with the given devices and keys; without any, the
# updated, the current and the absent device with their new keys.
store_bond() { # FILE [DEVICE KEY]...
    local file=$1
    shift
    [ $# -gt 0 ] ||
        set -- "$UPDATED_DEVICE" "$NEW_KEY" "$CURRENT_DEVICE" "$CURRENT_KEY" "$ABSENT_DEVICE" "$ABSENT_KEY"
    $EMULATOR "$MAKE_BOND" "$file" "$@" || die "cannot write the bond file"
}

# Turns the copy of a store at ROOT into what a complete run leaves, worked
# out here by hand, for each DEVICE of ADAPTER that gets KEY: a first backup
# is the old info (created by tandrel, so root's, 0600), an older backup
# stays, and the new info has the new key, the old owner and the old mode
# less 077.
store_expect_updates() { # ROOT ADAPTER [DEVICE KEY]...
    local root=$1 adapter=$2 dir mode
    shift 2
    while [ $# -ge 2 ]; do
        dir=$root/var/lib/bluetooth/$adapter/$1
        mode=$(stat -c %a "$dir/info")
        if [ ! -e "$dir/info.before-tandrel" ]; then
            cp "$dir/info" "$dir/info.before-tandrel"
            chown 0:0 "$dir/info.before-tandrel"
            chmod 0600 "$dir/info.before-tandrel"
        fi
        store_info "$1" "$2" >"$dir/info"
        chmod "$(printf '%o' $((0$mode & 0600)))" "$dir/info"
        shift 2
    done
}
