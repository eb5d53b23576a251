# The receiver started on a virtual screen, closed by its close button or by
# a signal (tests/app/mainwin_xvfb_close.sh). Skips until bin/sdr_tq is built, or
# without xvfb-run or xdotool.
if(SDR_BUILD_APP)
  add_test(NAME mainwin_xvfb_close
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/mainwin_xvfb_close.sh
                   ${CMAKE_BINARY_DIR}/bin/sdr_tq)
  set_tests_properties(mainwin_xvfb_close PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS "app;e2e")
  # The same, closed by SIGTERM, SIGINT and SIGHUP in turn.
  add_test(NAME mainwin_xvfb_signals
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/mainwin_xvfb_close.sh
                   ${CMAKE_BINARY_DIR}/bin/sdr_tq TERM INT HUP)
  set_tests_properties(mainwin_xvfb_signals PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS "app;e2e")
endif()
