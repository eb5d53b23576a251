# The receiver started on a virtual screen, closed by its close button
# (tests/app/mainwin_xvfb_close.sh). Skips until bin/sdr_tq is built, or
# without xvfb-run or xdotool.
if(SDR_BUILD_APP)
  add_test(NAME mainwin_xvfb_close
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/mainwin_xvfb_close.sh
                   ${CMAKE_BINARY_DIR}/bin/sdr_tq)
  set_tests_properties(mainwin_xvfb_close PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS "app;e2e")
endif()
