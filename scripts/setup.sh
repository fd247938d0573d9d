#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: present packages are skipped.
set -euo pipefail

packages=(
  cmake g++ make git
  qt6-base-dev libsdl2-mixer-dev libsndfile1-dev libvulkan-dev mesa-vulkan-drivers
  nginx tinyproxy xvfb xdotool imagemagick sox libsox-fmt-mp3 espeak-ng fonts-dejavu-core fonts-dejavu-extra
  curl time python3 clang clang-format libclang-rt-14-dev pulseaudio pulseaudio-utils ntfs-3g
  libcurl4-openssl-dev libssl-dev libsodium-dev libzstd-dev zstd openssl ca-certificates minisign squid apache2-utils
  microsocks nghttp2-server debootstrap wine64 wine gcc-mingw-w64-x86-64 qt6-wayland patchelf strace
  fusefat dosfstools exfat-fuse exfatprogs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
