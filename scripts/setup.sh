#!/usr/bin/env bash
# Installs what building and testing the instrument needs, from Debian's archive; arguments name
# further packages a caller needs.
set -euo pipefail

packages=(juce-modules-source libxcursor-dev cmake ninja-build g++ pkg-config ccache
          libgtest-dev libbenchmark-dev xvfb xauth xdotool imagemagick patch
          "$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
