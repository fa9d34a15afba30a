# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Shared by the repository's tests. packaging/build-packages passes, through
# autopkgtest's --env: REPO, the address its repositories are served at
# (REPO/new: the release under test; REPO/previous: the one before it; the
# others are what apt must refuse, see install); FINGERPRINT, the key that
# signs them, and OTHER_KEY, another key's; NEW_VERSION and PREVIOUS_VERSION,
# the versions of tandrel this test bed's release gets from new and
# previous. It also puts README's Install block in readme-install.
set -euo pipefail
exec 2>&1
fail() { echo "FAIL: $*"; exit 1; }
release=$(. /etc/os-release && echo "$VERSION_CODENAME")

# curl, which a minimal system lacks, is stood in for by apt's own
# downloader: README fetches over https only, the tests serve plain http.
curl() {
    local out= url=
    while [ $# -gt 0 ]; do
        case $1 in
        --proto) shift ;;
        -*o) out=$2; shift ;;
        -*) ;;
        *) url=$1 ;;
        esac
        shift
    done
    /usr/lib/apt/apt-helper download-file "$url" "$out"
}

# Runs README's block as it is, with URL and FINGERPRINT in place of its
# words, after removing the key it installs.
readme_block() { # URL FINGERPRINT
    sed -e "s|URL|$1|g" -e "s|FINGERPRINT|$2|g" \
        "$(dirname "$0")/readme-install" >"$AUTOPKGTEST_TMP/add-repo"
    rm -f /etc/apt/keyrings/tandrel-archive-keyring.pgp
    (. "$AUTOPKGTEST_TMP/add-repo")
}
# Adds the repository at URL as README tells users to.
add_repo() { # URL
    readme_block "$1" "$FINGERPRINT"
    [ -s /etc/apt/keyrings/tandrel-archive-keyring.pgp ] || fail "README's block installed no key from $1"
}

installed_version() { dpkg-query -W -f '${Version}' tandrel; }
