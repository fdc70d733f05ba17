#!/usr/bin/env bash
# Installs what the build, the demo and the tests need on a Debian 12 machine (as root), when missing.
set -euo pipefail
packages=(cmake make g++ clang clang-format-14 libclang-rt-14-dev googletest libgtest-dev zlib1g-dev nlohmann-json3-dev
    mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
    libz-mingw-w64-dev osslsigncode openssl python3
    wine64 wine xvfb xauth x11-apps imagemagick fonts-wqy-microhei fonts-wine locales)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# wine32 cannot run on these machines and makes the wine wrapper pick the 32-bit loader.
if dpkg-query -W -f='${Status}' wine32 2>/dev/null | grep -q "install ok installed"; then
    echo "wine32 is installed; it breaks 64-bit Wine here: apt-get remove wine32" >&2
    exit 1
fi
# Code page 936 under Wine needs the zh_CN.UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
    sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
fi
