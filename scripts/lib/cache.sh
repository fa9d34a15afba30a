# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The download cache, the Debian bases made into it and a private apt of a
# Debian release, shared by the package builds (packaging/build-packages)
# and the VM tests (tests/vm/lib.sh). Sourced; it sets no trap and no shell
# option. The caller sets DOWNLOAD_CACHE, the cache's directory, and may
# define die (a default one is given).
#
# What the tests and the package builds download is kept between runs in
# DOWNLOAD_CACHE, outside any build tree and shared by all (Debian bases and
# chroots, kernels, busybox); never a build result. Each entry's name carries
# what it holds (a release, an architecture, a key of its inputs) and the
# time it was made; one made 7 days ago or more is made anew beside it, so
# that a week's security updates reach the tests. An older one is removed
# only after 14 days, when no run that found it can still be using it. An
# entry is made under a temporary name and renamed when whole. The locks
# that keep two processes from making the same entry are in CACHE_LOCKS,
# not in the cache.

. "$(dirname "${BASH_SOURCE[0]}")/debian-matrix.sh"
declare -F die >/dev/null || die() { echo "FAIL: $*" >&2; exit 1; }

CACHE_DAYS=7
CACHE_LOCKS=${CACHE_LOCKS:-/run/lock/tandrel-cache}
# What the cache held in its layout before entries carried their time:
# nothing makes these any more.
CACHE_OLD_LAYOUT="realsystem debian-qa"
DEBIAN_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

# cache_lock NAME: takes the lock NAME of the cache, waiting for it, and
# sets cache_lock_fd to the descriptor that holds it (closing it releases
# the lock). Named after the cache's path, so that two caches do not wait
# for each other.
cache_lock() {
  local key
  key=$(realpath -m "$DOWNLOAD_CACHE" | sha256sum | cut -c1-12)
  mkdir -p "$CACHE_LOCKS"
  exec {cache_lock_fd}>"$CACHE_LOCKS/$key-$1.lock"
  flock "$cache_lock_fd"
}

# cache_clean: removes from the cache what no code makes any more: the
# directories of the old layout, kernels and busybox kept without a time,
# and the lock files the cache held before they moved to CACHE_LOCKS, once
# unused for a day and held by no one (an old run may still take one: it
# opens it with truncation, which renews its time).
cache_clean() {
  local name lock fd
  [ -d "$DOWNLOAD_CACHE" ] || return 0
  # Another run may be removing the same at the same time.
  for name in $CACHE_OLD_LAYOUT; do
    rm -rf "${DOWNLOAD_CACHE:?}/$name" 2>/dev/null || true
  done
  for name in "$DOWNLOAD_CACHE"/kernel-* "$DOWNLOAD_CACHE"/busybox-*; do
    [[ ${name##*/} =~ ^(kernel|busybox)-[a-z]+-[a-z0-9]+$ ]] || continue
    rm -rf "$name" 2>/dev/null || true
  done
  while IFS= read -r -d '' lock; do
    exec {fd}<"$lock" || continue
    if flock -n "$fd"; then
      rm -f "$lock"
    fi
    exec {fd}<&-
  done < <(find "$DOWNLOAD_CACHE" "$DOWNLOAD_CACHE/bases" -maxdepth 1 -name '*.lock' -type f -mtime +0 -print0 2>/dev/null)
}

# cache_entry PREFIX SUFFIX: prints the newest entry PREFIX.<time>SUFFIX
# younger than 7 days and succeeds; else prints the name of a new one to
# make, and fails.
cache_entry() {
  local prefix=$1 suffix=$2 entry newest=
  # What a run cut short left half made.
  find "$(dirname "$prefix")" -maxdepth 1 -name "$(basename "$prefix").[0-9]*$suffix.tmp" -mtime +0 \
    -exec rm -rf {} +
  for entry in "$prefix".[0-9]*"$suffix"; do
    [ -e "$entry" ] || continue
    [[ $entry =~ ^"$prefix".[0-9]+"$suffix"$ ]] || continue
    if [ -n "$(find "$entry" -maxdepth 0 -mtime +$((2 * CACHE_DAYS - 1)))" ]; then
      rm -rf "$entry"
    else
      newest=$entry  # the glob sorts them, and the times have the same width
    fi
  done
  if [ -n "$newest" ] && [ -n "$(find "$newest" -maxdepth 0 -mtime -"$CACHE_DAYS")" ]; then
    echo "$newest"
    return 0
  fi
  echo "$prefix.$(date +%s)$suffix"
  return 1
}

# Sets DEBIAN_MIRROR and DEBIAN_SECURITY_MIRROR: every release's packages
# come from the Debian mirror that this machine's apt is configured with
# (for its own release and that release's security suite); the archive signs
# each suite with the keys in DEBIAN_KEYRING.
debian_mirrors() {
  [ -z "${DEBIAN_MIRROR:-}" ] || return 0
  local codename uri suite
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  while read -r uri suite; do
    case $suite in
    "$codename") DEBIAN_MIRROR=${DEBIAN_MIRROR:-${uri%/}} ;;
    "$codename-security") DEBIAN_SECURITY_MIRROR=${DEBIAN_SECURITY_MIRROR:-${uri%/}} ;;
    esac
  # What apt would fetch for each source; it fetches nothing here, needs no
  # lists yet, and takes no lock that a running apt holds.
  done < <(apt-get -o Debug::NoLocking=1 --print-uris update |
    sed -n "s|^'\(.*\)/dists/\([^/]*\)/InRelease'.*|\1 \2|p")
  [ -n "${DEBIAN_MIRROR:-}" ] && [ -n "${DEBIAN_SECURITY_MIRROR:-}" ] ||
    die "this machine's apt sources name no Debian mirror for $codename and $codename-security"
}

# debian_base NAME SUITE SOURCE VARIANT ARCHES PACKAGES [OPTION...]:
# prints the path of a tarball of a Debian base that mmdebstrap made of
# SUITE from SOURCE (a mirror's address, or a deb822 sources file), with
# the comma-separated PACKAGES and mmdebstrap's OPTIONs, from the cache
# while it is fresh. dpkg runs under eatmydata while it is made (the hook
# takes it out again): an unfinished base is never renamed into the cache,
# so its syncs buy nothing, and under the user-mode emulator they cost most.
# One process makes a given base at a time; the others then find it.
debian_base() {
  local name=$1 suite=$2 source=$3 variant=$4 arches=$5 packages=$6 key tarball timer lock
  shift 6
  key=$( {
    echo "$suite $variant $arches $packages $*"
    if [ -f "$source" ]; then cat "$source"; else echo "$source"; fi
  } | sha256sum | cut -c1-12)
  mkdir -p "$DOWNLOAD_CACHE/bases"
  cache_lock "base-$name-$key"
  lock=$cache_lock_fd
  if ! tarball=$(cache_entry "$DOWNLOAD_CACHE/bases/$name-$key" .tar); then
    timer=$SECONDS
    mmdebstrap --quiet --format=tar --variant="$variant" --architectures="${arches// /,}" \
      ${packages:+--include="$packages"} --hook-dir=/usr/share/mmdebstrap/hooks/eatmydata "$@" \
      "$suite" "$tarball.tmp" "$source" >"$tarball.log" 2>&1 ||
      { tail -n 40 "$tarball.log" >&2; die "mmdebstrap could not make the $name base"; }
    mv "$tarball.tmp" "$tarball"
    rm -f "$tarball.log"  # kept only for a base that could not be made
    echo "base: $name made in $((SECONDS - timer)) s" >&2
  fi
  exec {lock}>&-
  echo "$tarball"
}

# debian_apt_sources FILE SUITE: the apt sources of SUITE (deb822) into FILE:
# the suite, its updates and its security suite from the mirror, as a Debian
# system of that release has them. The host's own sources name the host's
# release only.
debian_apt_sources() {
  debian_mirrors
  cat >"$1" <<SOURCES
Types: deb
URIs: $DEBIAN_MIRROR
Suites: $2 $2-updates
Components: main
Signed-By: $DEBIAN_KEYRING

Types: deb
URIs: $DEBIAN_SECURITY_MIRROR
Suites: $2-security
Components: main
Signed-By: $DEBIAN_KEYRING
SOURCES
}

# debian_apt RELEASE ARCH apt-get|apt-cache ARGS...: apt on a private apt of
# RELEASE for ARCH, kept in the cache: its own sources, lists, package cache
# and architecture, none of the host's configuration but the mirror's
# address, so that the host's apt is left as it is.
debian_apt() {
  local dir=$DOWNLOAD_CACHE/apt-$1-$2
  if [ ! -f "$dir/apt.conf" ]; then
    mkdir -p "$dir"/{sources.list.d,apt.conf.d,preferences.d,trusted.gpg.d,state/lists/partial,cache/archives/partial}
    : >"$dir/status"
    debian_apt_sources "$dir/sources.list.d/debian.sources" "$1"
    cat >"$dir/apt.conf" <<CONF
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
Dir::Etc::Parts "$dir/apt.conf.d";
Dir::Etc::Preferences "$dir/preferences";
Dir::Etc::PreferencesParts "$dir/preferences.d";
Dir::Etc::TrustedParts "$dir/trusted.gpg.d";
Dir::State "$dir/state";
Dir::State::status "$dir/status";
Dir::Cache "$dir/cache";
APT::Architecture "$2";
APT::Architectures { "$2"; };
APT::Sandbox::User "root";
Acquire::Languages "none";
CONF
  fi
  APT_CONFIG=$dir/apt.conf "${@:3}"
}

# debian_fetch_package RELEASE ARCH PACKAGE DIR: downloads PACKAGE of
# RELEASE for ARCH and unpacks it into DIR (made anew).
debian_fetch_package() {
  local release=$1 arch=$2 package=$3 dir=$4 tmp=$DOWNLOAD_CACHE/fetch-$1-$2
  rm -rf "$tmp" "$dir"
  mkdir -p "$tmp/tree"
  (cd "$tmp" && debian_apt "$release" "$arch" apt-get download -qq "$package") || die "cannot download $package"
  dpkg-deb -x "$tmp"/"$package"_*.deb "$tmp/tree" || die "cannot unpack $package"
  mv "$tmp/tree" "$dir"
  rm -rf "$tmp"
}
