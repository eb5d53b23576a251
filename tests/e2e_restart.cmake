# The sound server goes away and comes back under the running receiver
# (tests/e2e/run_restart.sh). Skips until bin/sdr_tq is built, or where
# PulseAudio, Xvfb or xdotool cannot run.
if(SDR_BUILD_APP)
  add_test(NAME e2e_sound_restart
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_restart.sh
                   ${CMAKE_BINARY_DIR}/bin/sdr_tq)
  set_tests_properties(e2e_sound_restart PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE LABELS "app;e2e")
endif()
