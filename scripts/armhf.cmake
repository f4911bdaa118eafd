# Cross build for the 32-bit ARM device, tests run under qemu-arm (qemu-arm.sh):
#   scripts/armhf-sysroot.sh armhf-sysroot
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=scripts/armhf.cmake -DARMHF_SYSROOT=armhf-sysroot
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(NOT ARMHF_SYSROOT)
  set(ARMHF_SYSROOT "$ENV{ARMHF_SYSROOT}")
endif()
if(NOT ARMHF_SYSROOT)
  message(FATAL_ERROR "set -DARMHF_SYSROOT=<dir made by scripts/armhf-sysroot.sh>")
endif()
get_filename_component(ARMHF_SYSROOT "${ARMHF_SYSROOT}" ABSOLUTE)
# try_compile projects read the toolchain file again, without the cache
set(ENV{ARMHF_SYSROOT} "${ARMHF_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMHF_SYSROOT)

# The compiler keeps its own libc; SDL, SDL_image and GoogleTest come from the sysroot.
set(CMAKE_FIND_ROOT_PATH "${ARMHF_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Under qemu-user the host's 64-bit kernel hands out 64-bit directory offsets
# (ext4 hashes), and a 32-bit readdir without large-file support then fails
# with EOVERFLOW on the first entry. A 32-bit kernel never does that, and the
# device loses nothing by having 64-bit offsets too.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

# Debian keeps per-architecture headers (libjpeg's jconfig.h) in a folder of their own.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${ARMHF_SYSROOT}/usr/include/arm-linux-gnueabihf")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${ARMHF_SYSROOT}/usr/include/arm-linux-gnueabihf")

# libpulse needs libpulsecommon from its own subfolder to link
set(_armhf_lib "${ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-Wl,-rpath-link,${_armhf_lib}:${_armhf_lib}/pulseaudio:${ARMHF_SYSROOT}/lib/arm-linux-gnueabihf")

# No binfmt handler here: tests (and gtest discovery) run through qemu explicitly
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/qemu-arm.sh" "${ARMHF_SYSROOT}")
