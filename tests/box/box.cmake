# The device in a box (tests/box): the device build's programs on boards
# booted in qemu-system-arm, their screens held against the native build's
# in Xvfb. Registered with the device build; the kernels are made (and
# cached) in BUILD/box/kernels by the first test, the native programs are
# taken from GLINTBOX_NATIVE_BUILD.
find_program(BOX_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)   # Debian's, which has PIL and numpy
find_program(BOX_QEMU qemu-system-arm)
find_program(BOX_XVFB Xvfb)
if(NOT BOX_PYTHON OR NOT BOX_QEMU OR NOT BOX_XVFB)
  message(STATUS "box tests off: need /usr/bin/python3, qemu-system-arm and Xvfb")
  return()
endif()
set(GLINTBOX_NATIVE_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH
  "A native build whose programs give the screens the box's must equal")

enable_language(C)
# The joystick presser, a program of the box itself
add_executable(box_buttons ${CMAKE_CURRENT_LIST_DIR}/buttons.c)
target_compile_options(box_buttons PRIVATE ${GLINTBOX_WARNINGS})

set(BOX_KERNELS ${CMAKE_BINARY_DIR}/box/kernels)
add_test(NAME box.kernels COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/box-kernels.sh ${BOX_KERNELS})
set_tests_properties(box.kernels PROPERTIES LABELS box FIXTURES_SETUP box_kernels TIMEOUT 3600)

foreach(board versatilepb oneframe twoframes notmpfs vexpress)
  string(SUBSTRING ${board} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${board} 1 -1 rest)
  foreach(profile keys joy)
    add_test(NAME box.${board}.${profile}
      COMMAND ${BOX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_box.py
        --kernels ${BOX_KERNELS} --busybox ${DEVICE_SYSROOT}/bin/busybox
        --device ${CMAKE_BINARY_DIR} --buttons $<TARGET_FILE:box_buttons>
        --native ${GLINTBOX_NATIVE_BUILD} --artifacts ${CMAKE_CURRENT_BINARY_DIR}/box-failures
        ${first}${rest}.test_${profile})
    set_tests_properties(box.${board}.${profile} PROPERTIES LABELS box FIXTURES_REQUIRED box_kernels
      TIMEOUT 300)
  endforeach()
endforeach()
