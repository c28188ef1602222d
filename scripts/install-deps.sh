#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: packages already present are not fetched.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pil tzdata file procps
  ffmpeg fonts-dejavu-core libxml2-utils xsltproc
  dosfstools fdisk e2fsprogs mtools xorriso genisoimage
  libdb-dev db-util
  libpng-dev zlib1g-dev
  libavcodec-dev libswscale-dev libavutil-dev
  qemu-user g++-arm-linux-gnueabi
  busybox dnsmasq-base iproute2
  tshark stress-ng curl
  openssl python3-cryptography python3-crcmod
  gstreamer1.0-rtsp gir1.2-gst-rtsp-server-1.0 python3-gi gstreamer1.0-plugins-good
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 wine32:i386
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# codecinst is a 32-bit Windows program: Wine runs it with its 32-bit half
# (wine32), an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Another install on the machine holds the package lock for a while: wait
# for it rather than fail.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -qq)
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO "${APT[@]}" update
  updated=1
  $SUDO "${APT[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

# The board build links Debian's armel zlib (the upgrade's package checks).
# Installing zlib1g-dev:armel would pull the armel C library beside the
# cross one (and needs the host's zlib at the very same version), so its
# header and static library are unpacked into the cross sysroot instead.
ARM_ROOT=/usr/arm-linux-gnueabi
if [ -d "${ARM_ROOT}/lib" ] && [ ! -f "${ARM_ROOT}/lib/libz.a" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx armel; then
    $SUDO dpkg --add-architecture armel
    updated=0
  fi
  if [ "$updated" -eq 0 ]; then $SUDO "${APT[@]}" update; updated=1; fi
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  if (cd "${tmp}" && apt-get -qq download zlib1g-dev:armel >/dev/null 2>&1 && dpkg-deb -x zlib1g-dev_*_armel.deb x); then
    $SUDO install -m 644 "${tmp}/x/usr/include/zlib.h" "${tmp}/x/usr/include/zconf.h" "${ARM_ROOT}/include/"
    $SUDO install -m 644 "${tmp}/x/usr/lib/arm-linux-gnueabi/libz.a" "${ARM_ROOT}/lib/"
  else
    echo "zlib for the board (zlib1g-dev:armel) cannot be had: the board build will not link"
  fi
  rm -rf "${tmp}"
fi

# The board build's dvrcore_bdb links Berkeley DB built for the board
# (armel).  Debian's development package of one architecture cannot be
# installed beside another's, so the board's library and header are unpacked
# from their packages into DVR_ARMEL_ROOT, which the board toolchain file adds
# to the target root.  Without them the board build leaves dvrcore_bdb out.
DVR_ARMEL_ROOT=${DVR_ARMEL_ROOT:-/opt/dvr-armel}
if [ ! -e "$DVR_ARMEL_ROOT/usr/include/db.h" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx armel; then
    $SUDO dpkg --add-architecture armel
    updated=0
  fi
  if [ "$updated" -eq 0 ]; then $SUDO "${APT[@]}" update; fi
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  if (cd "$tmp" && apt-get -qq download libdb5.3:armel libdb5.3-dev:armel 2>/dev/null); then
    $SUDO mkdir -p "$DVR_ARMEL_ROOT"
    for deb in "$tmp"/*.deb; do $SUDO dpkg-deb -x "$deb" "$DVR_ARMEL_ROOT"; done
  else
    echo "Berkeley DB for the board (libdb5.3-dev:armel) cannot be had: the board build leaves dvrcore_bdb out"
  fi
  rm -rf "$tmp"
fi
