# The receiver started on a virtual screen, closed by its close button or by
# a signal (tests/app/mainwin_xvfb_close.sh). Skips until bin/sdr_tq is built, or
# without Xvfb or xdotool.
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
  # SIGHUP inherited as ignored (nohup) and SIGINT (a script's background
  # job) stay ignored: the receiver goes on and closes by its button.
  add_test(NAME mainwin_xvfb_inherited
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/mainwin_xvfb_close.sh
                   ${CMAKE_BINARY_DIR}/bin/sdr_tq ignored-HUP ignored-INT)
  set_tests_properties(mainwin_xvfb_inherited PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS "app;e2e")
  # A signal at moments of the start: before the window (a display that does
  # not answer), inside its build (a stopped sound server; a message box),
  # and a sweep of moments with a live sound server.
  foreach(moment display soundserver box sweep)
    add_test(NAME startup_signal_${moment}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/startup_signals.sh
                     ${CMAKE_BINARY_DIR}/bin/sdr_tq ${moment})
    set_tests_properties(startup_signal_${moment} PROPERTIES
      SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS "app;e2e")
  endforeach()
endif()
