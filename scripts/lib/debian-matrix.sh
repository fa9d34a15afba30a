# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034
# The Debian release matrix: which Debian releases and architectures the
# package is built for, checked on and served to, and where the downloads
# for it are kept. The one place that names a Debian release: adding one is
# a change of this file. (packaging/releases is another list: tandrel's own
# releases and their commits.)
# Sourced by the shell scripts (scripts/lib/cache.sh, packaging/, the VM
# tests) and read by CMake (CMakeLists.txt), so every setting is a line
# MATRIX_NAME="WORDS" with no shell expansion; a word RELEASE:VALUE gives a
# release its value (matrix_value below).

# Every release built, oldest first, with the architectures of each (arm64
# is cross-built once, on the release in MATRIX_ARM64_ON: the package is
# static and depends on nothing of the release).
MATRIX_BUILDS="bookworm:amd64,arm64 trixie:amd64 sid:amd64"
MATRIX_ARM64_ON="bookworm"
# Debian's number of each stable release, and the suffix its build's version
# gets, as Debian versions a package rebuilt for a stable release.
MATRIX_NUMBERS="bookworm:12 trixie:13"
MATRIX_SUFFIXES="bookworm:~deb12u1 trixie:~deb13u1"
# Unstable: its build is what an upload would be, never published, and its
# Release file on the mirror may be past its Valid-Until.
MATRIX_UNSTABLE="sid"
# The release of the machine the tests run on (Debian 12): its amd64 build
# skips the build-time tests, which the x86-64 build runs here with the same
# compiler and C library; the VM tests boot its kernel unless told otherwise;
# the previous tandrel release is built on it.
MATRIX_HOST="bookworm"
# The releases piuparts runs on, the apt repository serves (with the
# architectures it serves) and the real-system test boots.
MATRIX_PIUPARTS="bookworm trixie"
MATRIX_REPO="bookworm trixie"
MATRIX_REPO_ARCHES="amd64 arm64"
MATRIX_BOOTED="bookworm trixie"
# How each booted release's kernel package lays out the kernel and its
# modules, RELEASE:MODULE-DIR:MODULE-SUFFIX:KERNEL-COMPRESSION. A module
# suffix beyond .ko names the compressor of the module files; the kernel
# compression is that of the payload inside boot/vmlinuz. Debian 13's kernel
# package has merged /usr.
MATRIX_KERNELS="bookworm:lib/modules:.ko:xz trixie:usr/lib/modules:.ko.xz:zstd"
# The download cache shared by every build tree and clone.
MATRIX_CACHE="/var/cache/tandrel-test"

# matrix_value LIST RELEASE: prints what the words of LIST give RELEASE, and
# fails when they give it nothing.
matrix_value() {
  local word
  for word in $1; do
    [ "${word%%:*}" != "$2" ] || { echo "${word#*:}"; return 0; }
  done
  return 1
}
