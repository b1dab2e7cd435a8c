#!/usr/bin/env bash
# Installs the Debian packages the build (with "test", the tests; with "screenshots", tools/screenshots) need,
# when missing; qttranslations5-l10n is Qt's own texts in Chinese, which the program loads at start.
set -euo pipefail

packages=(cmake g++ make pkg-config qtbase5-dev libqt5sql5-sqlite libcurl4-openssl-dev libxml2-dev qt5keychain-dev
          libcpp-httplib-dev libssl-dev zlib1g-dev libdtl-dev dpkg-dev qttranslations5-l10n)
if [[ "${1:-}" == "test" ]]; then
    packages+=(dbus gnome-keyring clang libclang-rt-dev xvfb libx11-dev xdotool xclip lintian appstream desktop-file-utils)
elif [[ "${1:-}" == "screenshots" ]]; then
    # A private X server and keyring, the keys and clicks, a CJK font for the pages' texts, the capture and the
    # PNG optimisers.
    packages+=(dbus gnome-keyring xvfb x11-utils xdotool xclip fonts-wqy-zenhei imagemagick pngquant optipng)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
