#!/bin/bash
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# The real-system test's first job: the release's kernel and Debian base in
# the download cache, made while the packages are still being built (the
# base needs no package), so that the boot itself only installs the package
# into a copy of it. Boots nothing.
#
# usage: make_base.sh --release NAME --cache DIR --work DIR [--arch ARCH]
# Exit status: 0 made or found, 77 skipped (this machine cannot run QEMU),
# anything else a failure.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../vm/lib.sh"
. "$HERE/base.sh"
vm_options "" "$@"
# shellcheck disable=SC2086 # a list of package names
vm_prepare $REALSYSTEM_HOST_PACKAGES
vm_foreign_chroot
rm -rf "$WORK"
mkdir -p "$WORK"
realsystem_base
