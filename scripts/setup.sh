#!/usr/bin/env bash
# Prepares a Debian 12 (bookworm) machine for building: installs the missing build
# packages and fetches JUCE 8 from Debian's trixie suite into .deps/, without touching
# the system's apt sources and without upgrading anything that is already installed.
# Safe to run again: it skips what is already there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"
juce_version="8.0.6+ds-2"
declare -A juce_sha256=(
    [juce-modules-source_8.0.6+ds-2_amd64.deb]=a57ea8fd7b7c9e213b04737c8f28cee7a4fdb0930fce16dae28f822965a5872e
    [juce-modules-source-data_8.0.6+ds-2_all.deb]=ecc4a578b6927a59b7805839a955697242a4848a66fbe9ac99c9405cb7df3b91
)

fail() { echo "setup: $*" >&2; exit 1; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || fail "run as root or install sudo"
    sudo_cmd=(sudo)
fi

# locales: the crash and parameter-text tests build a German locale from its sources; libdebuginfod1:
# the crash tests prove that the crash handler's libdw never asks a debuginfod server, which needs
# the client library that libdw would use; clang-16 and libclang-rt-16-dev: the product is built with
# clang too, and the libFuzzer programs need clang's fuzzer and sanitizer runtimes; twm: a small
# window manager that puts windows into frames, under which the Standalone's window is tested.
packages=(g++ cmake ninja-build pkg-config ccache libasound2-dev libfreetype-dev libfontconfig-dev
          libpng-dev libjpeg-dev zlib1g-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
          libxcursor-dev libxrender-dev libxtst-dev libgtest-dev libgmock-dev libbenchmark-dev libdw-dev
          libfftw3-dev xvfb xauth fonts-dejavu-core locales libdebuginfod1 clang-format
          clang-16 libclang-rt-16-dev twm)

# Only install what is missing: installing a package that is already there may upgrade it.
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
lists_updated=0
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq || fail "apt-get update failed"
    lists_updated=1
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        || fail "could not install ${missing[*]}"
fi

# Some tests also run under a German numeric locale, whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "setup: generating the de_DE.UTF-8 locale"
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || fail "could not generate the de_DE.UTF-8 locale"
fi

juce_root="$deps/juce/usr/share/juce"
if [ -f "$deps/juce/.unpacked-$juce_version" ] && [ -d "$juce_root/modules" ]; then
    echo "setup: JUCE $juce_version already in .deps/"
    exit 0
fi

# trixie's Release file is signed with keys newer than bookworm's first keyring.
if [ "$lists_updated" = 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq || fail "apt-get update failed"
fi
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --only-upgrade debian-archive-keyring \
    || fail "could not update debian-archive-keyring"

# A private apt configuration that sees only trixie, so nothing from it can reach the system.
apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc" "$deps/debs"
mirror="$(grep -rhoE 'https?://deb\.debian\.org/debian/?' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null | head -n 1 || true)"
mirror="${mirror:-http://deb.debian.org/debian}"
cat > "$apt_dir/etc/sources.list" <<SRC
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror%/} trixie main
SRC
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/etc/sources.list"
          -o "Dir::Etc::sourceparts=/dev/null"
          -o "Dir::State::lists=$apt_dir/lists"
          -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::Cache::archives=$apt_dir/cache/archives"
          -o "APT::Sandbox::User=root"
          -o "Debug::NoLocking=1")
"${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq || fail "could not read Debian's trixie suite from $mirror"

cd "$deps/debs"
for pkg in juce-modules-source juce-modules-source-data; do
    "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" download "$pkg=$juce_version" \
        || fail "could not download $pkg $juce_version from trixie"
done
for f in "${!juce_sha256[@]}"; do
    [ -f "$f" ] || fail "$f was not downloaded"
    echo "${juce_sha256[$f]}  $f" | sha256sum -c --quiet - || fail "checksum mismatch for $f"
done

rm -rf "$deps/juce"
mkdir -p "$deps/juce"
for f in "${!juce_sha256[@]}"; do
    dpkg-deb -x "$f" "$deps/juce" || fail "could not unpack $f"
done
[ -d "$juce_root/modules" ] || fail "unexpected layout in the JUCE packages (no $juce_root/modules)"
touch "$deps/juce/.unpacked-$juce_version"
echo "setup: JUCE $juce_version unpacked into .deps/juce"
