#!/bin/sh
# device-sysroot.sh DIR [x11]: what the fully static device build links, for
# ARMv5TE soft float (Debian's armel), in DIR:
#   - SDL 1.2 built from Debian's source package with only the framebuffer
#     and dummy video drivers, the Linux joystick and input, threads and
#     timers: no audio, X11 or dlopen (Debian's own libSDL.a needs X11,
#     ALSA and PulseAudio, which ship no static libraries);
#   - SDL_image and its decoders, giflib, GoogleTest and libseccomp as Debian's
#     armel static libraries, and Debian's static busybox for the box;
#   - DIR/.debs/files, telling which package brought each file.
# With x11, SDL has X11 as well (Debian's armel static X libraries), for
# the device bench, which shows the device build in Xvfb under qemu-arm.
# The C library and libstdc++ are the cross compiler's own
# (g++-arm-linux-gnueabi). Nothing armel is installed: Debian's security
# archive carries no armel, so the host's libc6 is newer than any
# libc6:armel and apt would refuse. A DIR made by this same script is
# reused as it is.
set -eu
case $# in
  1) x11= ;;
  2) [ "$2" = x11 ] || { echo "usage: $0 DIR [x11]" >&2; exit 2; }; x11=x11 ;;
  *) echo "usage: $0 DIR [x11]" >&2; exit 2 ;;
esac
stamp="$(cksum <"$0" | cut -d' ' -f1)$x11"
if [ "$(cat "$1/.complete" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
rm -rf "$1"
mkdir -p "$1/.debs" "$1/.apt/lists/partial" "$1/.apt/cache/archives/partial" "$1/.apt/parts" "$1/.src"
dir=$(cd "$1" && pwd)
jobs=${GLINTBOX_JOBS:-$(nproc)}
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx armel || dpkg --add-architecture armel
apt-get update -qq -o DPkg::Lock::Timeout=600 >/dev/null

# The static libraries. Named one by one rather than as apt's closure,
# which would bring the whole X11 and audio stack of libsdl1.2-dev.
cd "$dir/.debs"
apt-get -qq -o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root download \
  libsdl-image1.2-dev:armel libjpeg62-turbo-dev:armel libpng-dev:armel zlib1g-dev:armel \
  libtiff-dev:armel libjbig-dev:armel liblzma-dev:armel libzstd-dev:armel libdeflate-dev:armel \
  liblerc-dev:armel libwebp-dev:armel libgif-dev:armel libgtest-dev:armel libseccomp-dev:armel libmd-dev:armel busybox-static:armel
if [ -n "$x11" ]; then
  apt-get -qq -o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root download \
    libx11-dev:armel libxext-dev:armel libxcb1-dev:armel libxau-dev:armel libxdmcp-dev:armel \
    libbsd-dev:armel x11proto-dev xtrans-dev
  video="--enable-video-x11 --disable-x11-shared --disable-video-x11-vm --disable-video-x11-xv
    --disable-video-x11-xinerama --disable-video-x11-xrandr --disable-video-x11-dgamouse
    --disable-video-x11-xme --x-includes=$dir/usr/include --x-libraries=$dir/usr/lib/arm-linux-gnueabi"
else
  video=--disable-video-x11
fi
for f in *.deb; do
  dpkg -x "$f" "$dir"
  pkg=$(dpkg-deb -f "$f" Package)
  dpkg-deb --fsys-tarfile "$f" | tar -t | sed -n "s|^\./\(.*[^/]\)\$|$pkg /\1|p"
done >files.new
rm -f ./*.deb

# SDL's source, through an apt of its own with a deb-src line for the
# mirror and release this machine already uses: the machine's own sources
# stay as they are.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $release main" \
  >"$dir/.apt/sources.list"
srcapt() {
  apt-get -qq -o Dir::Etc::SourceList="$dir/.apt/sources.list" -o Dir::Etc::SourceParts="$dir/.apt/parts" \
    -o Dir::State::Lists="$dir/.apt/lists" -o Dir::Cache="$dir/.apt/cache" -o APT::Sandbox::User=root "$@"
}
srcapt update >/dev/null
cd "$dir/.src"
# dpkg-source applies Debian's patches as it unpacks
srcapt source libsdl1.2 >/dev/null 2>&1
sdl=$(find . -maxdepth 1 -type d -name 'libsdl1.2-*' | head -1)
[ -n "$sdl" ] || { echo "device-sysroot: no SDL source unpacked" >&2; exit 1; }
mkdir build
cd build
CFLAGS="-O2 -march=armv5te -mfloat-abi=soft" "../$sdl/configure" -q --build="$(gcc -dumpmachine)" --host=arm-linux-gnueabi --prefix=/usr \
  --disable-shared --enable-static --disable-audio --disable-cdrom --disable-loadso \
  --disable-sdl-dlopen $video --disable-video-dga --disable-video-directfb \
  --disable-video-svga --disable-video-vgl --disable-video-wscons --disable-video-aalib \
  --disable-video-caca --disable-video-ggi --disable-video-ps2gs --disable-video-ps3 \
  --enable-video-fbcon --enable-video-dummy --disable-video-opengl \
  --disable-osmesa-shared --disable-esd --disable-pulseaudio --disable-arts --disable-nas \
  --disable-alsa --disable-oss --disable-diskaudio --disable-dummyaudio --disable-mintaudio \
  --disable-nasm --disable-altivec --disable-ipod --disable-video-qtopia --disable-video-picogui \
  --disable-video-xbios --disable-video-gem --disable-video-photon --disable-video-cocoa \
  --disable-video-quartz --disable-rpath --enable-joystick --enable-input-events \
  --enable-threads --enable-timers --enable-pthreads >/dev/null
for want in SDL_VIDEO_DRIVER_FBCON SDL_VIDEO_DRIVER_DUMMY SDL_JOYSTICK_LINUX SDL_INPUT_LINUXEV \
            SDL_AUDIO_DISABLED SDL_CDROM_DISABLED SDL_LOADSO_DISABLED; do
  grep -q "^#define $want 1" include/SDL_config.h ||
    { echo "device-sysroot: SDL configured without $want" >&2; exit 1; }
done
if grep -q "^#define SDL_VIDEO_DRIVER_X11 1" include/SDL_config.h; then has_x11=x11; else has_x11=; fi
[ "$has_x11" = "$x11" ] || { echo "device-sysroot: SDL's X11 driver is ${has_x11:-missing}, asked ${x11:-none}" >&2; exit 1; }
for unwanted in SDL_AUDIO_DRIVER_ALSA SDL_AUDIO_DRIVER_PULSE SDL_VIDEO_DRIVER_CACA; do
  ! grep -q "^#define $unwanted 1" include/SDL_config.h ||
    { echo "device-sysroot: SDL configured with $unwanted" >&2; exit 1; }
done
# SDL's own warnings go to a log: they are not this project's
make -s -j "$jobs" >../build.log 2>&1 || { tail -30 ../build.log >&2; exit 1; }
make -s install DESTDIR="$dir" >>../build.log 2>&1
find "$dir/usr" -newer "$dir/.debs/files.new" -type f | sed "s|^$dir|libsdl1.2-source |" >>"$dir/.debs/files.new"
cd "$dir"
rm -rf .src/build "$dir/.src/$sdl"
# static only: the shared names would point at libraries not unpacked here
find "$dir/usr/lib" \( -name '*.so' -o -name '*.so.*' -o -name '*.la' \) -delete
# the decoder's sandbox links libseccomp statically: a small program proves it can
printf '#include <seccomp.h>\nint main(void) { seccomp_release(seccomp_init(SCMP_ACT_ALLOW)); return 0; }\n' >.src/seccomp.c
arm-linux-gnueabi-gcc -march=armv5te -mfloat-abi=soft -static -I"$dir/usr/include" .src/seccomp.c \
  -L"$dir/usr/lib/arm-linux-gnueabi" -lseccomp -o .src/seccomp ||
  { echo "device-sysroot: a static program with libseccomp does not link" >&2; exit 1; }
rm -f .src/seccomp.c .src/seccomp
mv .debs/files.new .debs/files
echo "$stamp" >"$dir/.complete"
echo "device sysroot ready in $dir ($(du -sh "$dir" | cut -f1))"
