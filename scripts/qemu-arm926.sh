#!/bin/sh
# qemu-arm926.sh PROGRAM ARGS...: runs a static 32-bit ARM program (the
# device build) under qemu-arm as an ARM926EJ-S, the oldest core it is for.
# As in qemu-arm.sh, the program's argv[0] is this script, so that a program
# that executes itself again (GoogleTest's threadsafe death tests) comes
# back here, with the program named in the environment.
set -eu
if [ -z "${GLINTBOX_QEMU_PROGRAM:-}" ] || [ "${GLINTBOX_QEMU_ARGV0:-}" != "$0" ]; then
  [ $# -ge 1 ] || { echo "usage: $0 PROGRAM ARGS..." >&2; exit 2; }
  GLINTBOX_QEMU_PROGRAM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  GLINTBOX_QEMU_ARGV0=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  export GLINTBOX_QEMU_PROGRAM GLINTBOX_QEMU_ARGV0
  shift
fi
exec qemu-arm -cpu arm926 -0 "$GLINTBOX_QEMU_ARGV0" "$GLINTBOX_QEMU_PROGRAM" "$@"
