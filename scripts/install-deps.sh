#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Safe to run again: it installs nothing that is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev fonts-dejavu-core
  clang-format
  xvfb xauth
  locales libc-l10n
  bindfs  # a FUSE file system for the racing-saves test (skipped where FUSE cannot be mounted)
)
[ "${1:-}" = "--fuzz" ] && packages+=(clang-14 libclang-rt-14-dev)

# The tests run under these locales, as on a Russian and a Japanese desktop, where the
# system's error texts are translated.
locales=(ru_RU.UTF-8 ja_JP.UTF-8)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
missing_locales=()
for l in "${locales[@]}"; do
  # `locale -a` spells "ru_RU.UTF-8" as "ru_RU.utf8".
  locale -a 2>/dev/null | grep -qix "${l%%.*}.utf-\?8" || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "These Debian packages or locales are missing and there is no root or sudo to install them:" >&2
  echo "  ${missing[*]} ${missing_locales[*]}" >&2
  exit 1
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get update -q || ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    echo "Could not install: ${missing[*]} (is a Debian package mirror reachable?)" >&2
    exit 1
  fi
fi

for l in "${missing_locales[@]}"; do
  echo "Generating the locale $l"
  "${sudo[@]}" localedef -i "${l%%.*}" -c -f UTF-8 -A /usr/share/locale/locale.alias "$l"
done
