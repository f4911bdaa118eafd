#!/bin/sh
# box-kernels.sh DIR: the kernels the device in a box boots, into DIR:
#   DIR/versatilepb/zImage, zImage-notmpfs, versatile-pb.dtb
#       ARM926EJ-S (the oldest core the device build is for), PL110 display,
#       PL050 keyboard: built from Debian's linux-source with everything the
#       box needs compiled in (no modules), and box-fbdev-lax.patch, which
#       lets drm_kms_helper.fbdev_lax_virtual=1 make the display's
#       framebuffer accept a virtual height of two screens with the memory
#       for one, as some handhelds' LCD drivers do; zImage-notmpfs is the
#       same kernel without TMPFS, and so without memfd_create, as minimal
#       firmware has it
#   DIR/vexpress/vmlinuz, vexpress-v2p-ca9.dtb, modules/
#       Cortex-A9: Debian's armmp kernel as it is, the modules the box loads
#       (keyboard, display, uinput, joydev, with what they depend on, in
#       load order in modules/order), and the board's device tree with its
#       daughterboard display on a 320x240 panel in place of the HDMI bridge
# Each part is reused while this script and the Debian package it came from
# stay the same (apt is asked only when its package lists are newer than the
# part). GLINTBOX_JOBS overrides nproc.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
script=$(cksum <"$0" | cut -d' ' -f1)
lax=$(dirname "$0")/box-fbdev-lax.patch
# the versatilepb kernels are made again when the patch changes too
versatilepb_key=$script.$(cksum <"$lax" | cut -d' ' -f1)
jobs=${GLINTBOX_JOBS:-$(nproc)}
export DEBIAN_FRONTEND=noninteractive

# candidate PACKAGE: the version apt would take
candidate() {
  apt-cache policy "$1" | sed -n 's/^ *Candidate: //p'
}
# current PART [KEY]: true when PART was made by this script (with KEY) after
# apt's lists last changed
current() {
  [ "$(cut -d' ' -f1 "$dir/$1/.complete" 2>/dev/null)" = "${2:-$script}" ] &&
    [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -newer "$dir/$1/.complete")" ]
}
# fetch PACKAGE INTO: the package unpacked into INTO
fetch() {
  mkdir -p "$2"
  (cd "$2" && apt-get -qq -o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root download "$1" &&
     dpkg-deb -x ./*.deb . && rm -f ./*.deb)
}

versatilepb() {
  out=$dir/versatilepb
  ! current versatilepb "$versatilepb_key" || return 0
  src=$(apt-cache depends linux-source | sed -n 's/.*Depends: \(linux-source-[0-9.]*\)$/\1/p' | head -1)
  [ -n "$src" ] || { echo "box-kernels: no linux-source package" >&2; exit 1; }
  stamp="$versatilepb_key $src $(candidate "$src")"
  [ "$(cat "$out/.complete" 2>/dev/null)" != "$stamp" ] || return 0
  rm -rf "$out"
  fetch "$src" "$out/deb"
  tar -C "$out" -xf "$out"/deb/usr/src/"$src".tar.xz
  rm -rf "$out/deb"
  tree=$out/$src
  patch -s -p1 -d "$tree" <"$lax"
  make="make -s -C $tree O=$out/obj ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- KBUILD_BUILD_TIMESTAMP=box KBUILD_BUILD_USER=box KBUILD_BUILD_HOST=box"
  $make versatile_defconfig >/dev/null
  # devtmpfs for /dev, the initramfs, the console, the PL050 keyboard, the
  # DRM display's framebuffer, the serial console, a made-up joystick, and
  # the system call filter the decoder children run under (which wants the
  # EABI alone), and TMPFS with memfd, as most kernels have them (the
  # second kernel below is the one without)
  "$tree/scripts/config" --file "$out/obj/.config" \
    -e DEVTMPFS -e DEVTMPFS_MOUNT -e BLK_DEV_INITRD -e RD_GZIP -e VT -e VT_CONSOLE \
    -e INPUT_EVDEV -e KEYBOARD_ATKBD -e SERIO_AMBAKMI -e DRM_FBDEV_EMULATION -e FRAMEBUFFER_CONSOLE \
    -e SERIAL_AMBA_PL011 -e SERIAL_AMBA_PL011_CONSOLE -e INPUT_MISC -e INPUT_UINPUT -e INPUT_JOYDEV \
    -e AEABI -d OABI_COMPAT -e SECCOMP -e SECCOMP_FILTER -e SHMEM -e TMPFS \
    -d MODULES
  $make olddefconfig >/dev/null
  for want in SECCOMP_FILTER MEMFD_CREATE INPUT_UINPUT INPUT_JOYDEV DRM_PL111 DRM_FBDEV_EMULATION SERIO_AMBAKMI; do
    grep -qx "CONFIG_$want=y" "$out/obj/.config" ||
      { echo "box-kernels: the versatilepb kernel has no $want" >&2; exit 1; }
  done
  $make -j "$jobs" zImage versatile-pb.dtb >"$out/build.log" 2>&1 || { tail -30 "$out/build.log" >&2; exit 1; }
  cp "$out/obj/arch/arm/boot/zImage" "$out/obj/arch/arm/boot/dts/versatile-pb.dtb" "$out/"
  # the same without TMPFS: no memfd_create, no tmpfs to mount; anonymous
  # shared memory stays (SHMEM). Only what the change touches is built again.
  "$tree/scripts/config" --file "$out/obj/.config" -d TMPFS
  $make olddefconfig >/dev/null
  grep -qx "CONFIG_SHMEM=y" "$out/obj/.config" &&
    ! grep -Eq "^CONFIG_(TMPFS|MEMFD_CREATE|HUGETLBFS)=" "$out/obj/.config" ||
    { echo "box-kernels: the versatilepb kernel without TMPFS is not as wanted" >&2; exit 1; }
  $make -j "$jobs" zImage >>"$out/build.log" 2>&1 || { tail -30 "$out/build.log" >&2; exit 1; }
  cp "$out/obj/arch/arm/boot/zImage" "$out/zImage-notmpfs"
  rm -rf "$tree" "$out/obj"
  echo "$stamp" >"$out/.complete"
}

# The modules the vexpress box loads, in order: the PL050 keyboard, and the
# made-up joystick. Debian builds the rest the box needs into the kernel
# (the CLCD's framebuffer driver among it), and these depend on nothing
# beyond it.
VEXPRESS_MODULES="ambakmi uinput joydev"

vexpress() {
  out=$dir/vexpress
  ! current vexpress || return 0
  image=$(apt-cache depends linux-image-armmp:armhf | sed -n 's/.*Depends: \(linux-image-[^ ]*-armmp\)\(:armhf\)\{0,1\}$/\1/p' | head -1)
  [ -n "$image" ] || { echo "box-kernels: no armmp kernel package" >&2; exit 1; }
  stamp="$script $image $(candidate "$image:armhf")"
  [ "$(cat "$out/.complete" 2>/dev/null)" != "$stamp" ] || return 0
  rm -rf "$out"
  fetch "$image:armhf" "$out/deb"
  release=${image#linux-image-}
  cp "$out/deb/boot/vmlinuz-$release" "$out/vmlinuz"
  mkdir -p "$out/modules"
  for m in $VEXPRESS_MODULES; do
    path=$(find "$out/deb/lib/modules/$release" -name "$m.ko*" | head -1)
    [ -n "$path" ] || { echo "box-kernels: no module $m in $image" >&2; exit 1; }
    case $path in
      *.xz) xz -dc "$path" >"$out/modules/$m.ko" ;;
      *) cp "$path" "$out/modules/$m.ko" ;;
    esac
    tr '\0' '\n' <"$out/modules/$m.ko" | grep -qx 'depends=' ||
      { echo "box-kernels: module $m depends on other modules" >&2; exit 1; }
    echo "$m.ko"
  done >"$out/modules/order"
  # the display: the daughterboard's CLCD on a 320x240 panel, at a bandwidth
  # that leaves the driver 16 bits per pixel; the motherboard's off
  board=$(find "$out/deb/usr/lib/linux-image-$release" -name vexpress-v2p-ca9.dtb | head -1)
  [ -n "$board" ] || { echo "box-kernels: no vexpress-v2p-ca9.dtb in $image" >&2; exit 1; }
  dtc -q -I dtb -O dts -o "$out/board.dts" "$board"
  /usr/bin/python3 "$(dirname "$0")/box-panel.py" "$out/board.dts" >"$out/panel.dts"
  dtc -q -I dts -O dtb -o "$out/vexpress-v2p-ca9.dtb" "$out/panel.dts"
  rm -rf "$out/deb" "$out/board.dts"
  echo "$stamp" >"$out/.complete"
}

boards=${BOX_BOARDS:-versatilepb vexpress}
if current versatilepb "$versatilepb_key" && current vexpress; then
  exit 0
fi
dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
if [ -z "$(candidate linux-source)" ] || [ -z "$(candidate linux-image-armmp:armhf)" ]; then
  apt-get update -qq -o DPkg::Lock::Timeout=600 >/dev/null
fi
case $boards in *versatilepb*) versatilepb ;; esac
case $boards in *vexpress*) vexpress ;; esac
