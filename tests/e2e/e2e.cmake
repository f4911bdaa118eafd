# End-to-end tests: the built programs in a private Xvfb each, driven with
# xdotool and a FIFO joystick, the screen read back as RGB565.
find_program(E2E_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)   # Debian's, which has PIL and numpy
find_program(E2E_XVFB Xvfb)
find_program(E2E_XDOTOOL xdotool)
if(NOT E2E_PYTHON OR NOT E2E_XVFB OR NOT E2E_XDOTOOL)
  message(STATUS "e2e tests off: need /usr/bin/python3, Xvfb and xdotool")
  return()
endif()

enable_language(C)
# The joystick shim is preloaded into the programs: no sanitizer in it.
add_library(e2e_fakejs SHARED ${CMAKE_CURRENT_LIST_DIR}/fakejs.c)
set_property(TARGET e2e_fakejs PROPERTY COMPILE_OPTIONS ${GLINTBOX_WARNINGS})
set_property(TARGET e2e_fakejs PROPERTY LINK_OPTIONS "")
target_link_libraries(e2e_fakejs PRIVATE ${CMAKE_DL_LIBS})

# name, unittest names; each runs with both programs' paths.
set(E2E_TESTS
  keys.screen    test_screen.Keys
  joy.screen     test_screen.Joy
  keys.stepping  test_stepping.Keys
  joy.stepping   test_stepping.Joy
  keys.keypresses test_keypresses.Keys
  joy.keypresses  test_keypresses.Joy
  keys.cmdline   test_cmdline.Keys
  joy.cmdline    test_cmdline.Joy
  keys.unopened  test_cmdline.UnopenedKeys
  joy.unopened   test_cmdline.UnopenedJoy
  keys.prefs     test_prefs.Keys
  joy.prefs      test_prefs.Joy
  keys.quit      test_quit.Keys
  joy.quit       test_quit.Joy
  keys.joystick  test_joystick.Keys
  joy.joystick   test_joystick.Joy
  keys.pictures  test_pictures.Keys
  joy.pictures   test_pictures.Joy
  keys.layers    test_layers.Keys
  joy.layers     test_layers.Joy
  keys.photos    test_photos.Keys
  joy.photos     test_photos.Joy
  keys.badfiles  test_badfiles.Keys
  joy.badfiles   test_badfiles.Joy
  keys.folders   test_folders.Keys
  joy.folders    test_folders.Joy
  keys.reasons   test_reasons.Keys
  joy.reasons    test_reasons.Joy
  keys.options   test_options.Keys
  joy.options    test_options.Joy
  keys.keymap    test_keymap.Keys
  joy.keymap     test_keymap.Joy
  keys.start     test_start.Keys
  joy.start      test_start.Joy
  keys.grid      test_grid.Keys
  keys.grid_big  test_grid.KeysBigDisplay
  joy.grid       test_grid.Joy
  keys.thumbs    test_thumbs.Keys
  joy.thumbs     test_thumbs.Joy
  keys.animation test_animation.Keys
)
list(LENGTH E2E_TESTS n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET E2E_TESTS ${i} name)
  list(GET E2E_TESTS ${j} cases)
  add_test(NAME e2e.${name}
    COMMAND ${E2E_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/run.py
      --keys $<TARGET_FILE:glintbox-keys> --joy $<TARGET_FILE:glintbox-joy>
      --fakejs $<TARGET_FILE:e2e_fakejs> --artifacts ${CMAKE_CURRENT_BINARY_DIR}/e2e-failures
      ${cases})
  set_tests_properties(e2e.${name} PROPERTIES LABELS e2e TIMEOUT 240)
endforeach()
