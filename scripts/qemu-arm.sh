#!/bin/sh
# qemu-arm.sh SYSROOT PROGRAM ARGS...: runs a 32-bit ARM program under qemu-arm,
# with its libraries taken from SYSROOT (made by armhf-sysroot.sh).
#
# The sysroot's dynamic loader is started by hand rather than with `qemu-arm -L`:
# -L would show the program the sysroot in place of "/", "/usr" and "/etc".
# There is no binfmt handler here, so a program that executes itself again
# (GoogleTest's threadsafe death tests run argv[0]) would get "Exec format error";
# its argv[0] is therefore this script, and such a re-execution comes back here
# with the program and the sysroot named in the environment.
set -eu
if [ -z "${GLINTBOX_QEMU_PROGRAM:-}" ] || [ "${GLINTBOX_QEMU_ARGV0:-}" != "$0" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 SYSROOT PROGRAM ARGS..." >&2; exit 2; }
  GLINTBOX_QEMU_SYSROOT=$(cd "$1" && pwd)
  GLINTBOX_QEMU_PROGRAM=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  GLINTBOX_QEMU_ARGV0=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  export GLINTBOX_QEMU_SYSROOT GLINTBOX_QEMU_PROGRAM GLINTBOX_QEMU_ARGV0
  shift 2
fi
s=$GLINTBOX_QEMU_SYSROOT
lib=$s/lib/arm-linux-gnueabihf
usrlib=$s/usr/lib/arm-linux-gnueabihf
exec qemu-arm "$lib/ld-linux-armhf.so.3" \
  --library-path "$lib:$usrlib:$usrlib/pulseaudio" --argv0 "$GLINTBOX_QEMU_ARGV0" \
  "$GLINTBOX_QEMU_PROGRAM" "$@"
