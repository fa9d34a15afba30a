# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Shared by the repository's tests. packaging/build-packages passes, through
# autopkgtest's --env: REPO, the address its repositories are served at
# (REPO/new: the release under test; REPO/previous: the one before it;
# REPO/tampered: the new one with its Release files changed after
# signing); NEW_VERSION and PREVIOUS_VERSION, the versions of tandrel this
# test bed's release gets from each.
set -euo pipefail
exec 2>&1
fail() { echo "FAIL: $*"; exit 1; }
release=$(. /etc/os-release && echo "$VERSION_CODENAME")

# Adds the repository at URL as the README tells users to: its key in
# /etc/apt/keyrings, the release's tandrel.sources in sources.list.d (apt's
# own downloader stands in for curl, which a minimal system lacks).
add_repo() { # URL
    install -d -m 0755 /etc/apt/keyrings
    /usr/lib/apt/apt-helper download-file "$1/tandrel-archive-keyring.pgp" /etc/apt/keyrings/tandrel-archive-keyring.pgp
    /usr/lib/apt/apt-helper download-file "$1/sources/$release/tandrel.sources" /etc/apt/sources.list.d/tandrel.sources
    chmod 0644 /etc/apt/keyrings/tandrel-archive-keyring.pgp /etc/apt/sources.list.d/tandrel.sources
}

installed_version() { dpkg-query -W -f '${Version}' tandrel; }
