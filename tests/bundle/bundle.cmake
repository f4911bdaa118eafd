# The release bundle (scripts/bundle.sh), made into the build tree and
# checked as the device and a Debian system would get it. Registered with the
# cross build, whose sysroot the checks run the ARM programs in.
find_program(BUNDLE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)   # Debian's, which has PIL and numpy
find_program(BUNDLE_XVFB Xvfb)
find_program(BUNDLE_XDOTOOL xdotool)
find_program(BUNDLE_DPKG dpkg)
if(NOT BUNDLE_PYTHON OR NOT BUNDLE_XVFB OR NOT BUNDLE_XDOTOOL OR NOT BUNDLE_DPKG)
  message(STATUS "bundle tests off: need /usr/bin/python3, Xvfb, xdotool and dpkg")
  return()
endif()

set(BUNDLE_OUT ${CMAKE_CURRENT_BINARY_DIR}/bundle)
# Made afresh for every run of the checks, so they never see an old one.
add_test(NAME bundle.make COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/bundle.sh ${BUNDLE_OUT})
set_tests_properties(bundle.make PROPERTIES LABELS bundle FIXTURES_SETUP glintbox_bundle
  ENVIRONMENT "ARMHF_SYSROOT=${ARMHF_SYSROOT};DEVICE_SYSROOT=${CMAKE_SOURCE_DIR}/build-device/sysroot" TIMEOUT 900)

foreach(class Programs Packages Needs Chroot)
  string(TOLOWER ${class} name)
  add_test(NAME bundle.${name}
    COMMAND ${BUNDLE_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_bundle.py
      --out ${BUNDLE_OUT} --sysroot ${ARMHF_SYSROOT} --build ${CMAKE_BINARY_DIR}
      --artifacts ${CMAKE_CURRENT_BINARY_DIR}/bundle-failures ${class})
  set_tests_properties(bundle.${name} PROPERTIES LABELS bundle FIXTURES_REQUIRED glintbox_bundle TIMEOUT 120)
endforeach()
