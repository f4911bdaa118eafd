# Build for an ARMv5TE core (the device's class) against Debian's armel port,
# run under qemu-arm: what scripts/bench-device.sh counts.
#   scripts/armel-sysroot.sh armel-sysroot
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=scripts/armel.cmake -DARMEL_SYSROOT=armel-sysroot
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

if(NOT ARMEL_SYSROOT)
  set(ARMEL_SYSROOT "$ENV{ARMEL_SYSROOT}")
endif()
if(NOT ARMEL_SYSROOT)
  message(FATAL_ERROR "set -DARMEL_SYSROOT=<dir made by scripts/armel-sysroot.sh>")
endif()
get_filename_component(ARMEL_SYSROOT "${ARMEL_SYSROOT}" ABSOLUTE)
# try_compile projects read the toolchain file again, without the cache
set(ENV{ARMEL_SYSROOT} "${ARMEL_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMEL_SYSROOT)

# The compiler keeps its own libc; SDL, SDL_image and GoogleTest come from the sysroot.
set(CMAKE_FIND_ROOT_PATH "${ARMEL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Under qemu-user the host's 64-bit kernel hands out 64-bit directory offsets
# (ext4 hashes), and a 32-bit readdir without large-file support then fails
# with EOVERFLOW on the first entry. A 32-bit kernel never does that, and the
# device loses nothing by having 64-bit offsets too.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -march=armv5te -marm")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -march=armv5te -marm")

# Debian keeps per-architecture headers (libjpeg's jconfig.h) in a folder of their own.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${ARMEL_SYSROOT}/usr/include/arm-linux-gnueabi")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${ARMEL_SYSROOT}/usr/include/arm-linux-gnueabi")

# libpulse needs libpulsecommon from its own subfolder to link
set(_armel_lib "${ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-Wl,-rpath-link,${_armel_lib}:${_armel_lib}/pulseaudio:${ARMEL_SYSROOT}/lib/arm-linux-gnueabi")

# No binfmt handler here: tests (and gtest discovery) run through qemu explicitly
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/qemu-arm.sh" "${ARMEL_SYSROOT}")
