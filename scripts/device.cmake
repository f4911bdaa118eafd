# The device build: both programs fully static for ARMv5TE soft float
# (ARM926EJ-S and every later 32-bit ARM core), tests run under
# qemu-arm -cpu arm926 (qemu-arm926.sh):
#   scripts/device-sysroot.sh build-device/sysroot
#   cmake -S . -B build-device -DCMAKE_TOOLCHAIN_FILE=scripts/device.cmake -DDEVICE_SYSROOT=build-device/sysroot
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

if(NOT DEVICE_SYSROOT)
  set(DEVICE_SYSROOT "$ENV{DEVICE_SYSROOT}")
endif()
if(NOT DEVICE_SYSROOT)
  message(FATAL_ERROR "set -DDEVICE_SYSROOT=<dir made by scripts/device-sysroot.sh>")
endif()
get_filename_component(DEVICE_SYSROOT "${DEVICE_SYSROOT}" ABSOLUTE)
# try_compile projects read the toolchain file again, without the cache
set(ENV{DEVICE_SYSROOT} "${DEVICE_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEVICE_SYSROOT)
# The test programs replace SDL functions of their own (the joystick seam),
# which a static SDL defines too.
set(GLINTBOX_STATIC_SDL ON)

# The compiler keeps its own libc and libstdc++; the rest comes from the sysroot.
set(CMAKE_FIND_ROOT_PATH "${DEVICE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# 64-bit file offsets: see armhf.cmake (readdir under qemu-user).
# -Wno-psabi: the notes that GCC 7.1 changed how some arguments pass are
# about linking with code built by an older GCC, which never happens here.
set(_device_flags "-march=armv5te -mfloat-abi=soft -D_FILE_OFFSET_BITS=64 -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${_device_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_device_flags}")
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${DEVICE_SYSROOT}/usr/include/arm-linux-gnueabi")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${DEVICE_SYSROOT}/usr/include/arm-linux-gnueabi")

# SDL_image's decoders, which its static library leaves to the program.
set(_device_lib "${DEVICE_SYSROOT}/usr/lib/arm-linux-gnueabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${_device_lib} -L${DEVICE_SYSROOT}/usr/lib")
# A sysroot made with x11 (the device bench's) adds the X libraries its SDL needs.
if(EXISTS "${_device_lib}/libX11.a")
  set(_device_x11 "-lXext -lX11 -lxcb -lXau -lXdmcp -lbsd -lmd")
endif()
set(CMAKE_CXX_STANDARD_LIBRARIES
  "-Wl,--start-group -ltiff -ljbig -llzma -lzstd -ldeflate -lLerc -lwebp -lpng16 -ljpeg -lz ${_device_x11} -Wl,--end-group -lm -lpthread")

# No binfmt handler here: tests (and gtest discovery) run through qemu explicitly
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/qemu-arm926.sh")
