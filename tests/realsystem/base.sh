# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The real-system test's Debian base of the platform's release, shared by
# its two jobs: make_base.sh makes it beside the rest of the suite, and
# run_realsystem_test.sh then finds it in the download cache. Sourced after
# tests/vm/lib.sh and vm_options.

# The tools this machine needs to make the base and the image.
# shellcheck disable=SC2034 # used by the scripts that source this one
REALSYSTEM_HOST_PACKAGES="mmdebstrap e2fsprogs kmod xz-utils zstd dosfstools mtools fdisk"
# What the base holds beyond the essential packages.
REALSYSTEM_PACKAGES=systemd-sysv,dbus,bluez,kmod,udev

# realsystem_base: sets BASE to the tarball of the base, made first if the
# cache has none that is fresh. Its apt sources are those of the release
# (mmdebstrap takes a deb822 file by its suffix), in WORK.
realsystem_base() {
    local sources=$WORK/debian.sources
    debian_apt_sources "$sources" "$VM_SUITE"
    BASE=$(debian_base "realsystem-$VM_RELEASE-$VM_ARCH" "$VM_SUITE" "$sources" essential "$VM_ARCH" \
        "$REALSYSTEM_PACKAGES")
    echo "base: $(basename "$BASE")"
}
