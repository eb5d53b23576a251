# The receiver against a sound server that misbehaves (tests/e2e/
# run_sound_faults.sh): its I/Q input stalls for 3 s, it starts before the
# server does, and it is closed while the server is frozen. Each skips until
# bin/sdr_tq is built, or where PulseAudio cannot run; the frozen server
# also where xvfb-run or xdotool is missing.
if(SDR_BUILD_APP)
  foreach(_fault stall early frozen)
    add_test(NAME e2e_sound_${_fault}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_sound_faults.sh ${_fault}
                     ${CMAKE_BINARY_DIR}/bin/sdr_tq)
    set_tests_properties(e2e_sound_${_fault} PROPERTIES
      SKIP_RETURN_CODE 77 TIMEOUT 240 RUN_SERIAL TRUE LABELS "app;e2e")
  endforeach()
endif()

# The receiver through pauses of its input (stall), of itself (rxstop) and
# of the sound server (srvstop), of N seconds: it must follow the input
# again within 100 ms of its return and play nothing meanwhile. Each takes
# about 25 s more than its pause.
if(SDR_BUILD_APP)
  foreach(_pause stall6 stall60 rxstop5 rxstop10 rxstop20 rxstop60 srvstop5)
    string(REGEX MATCH "[0-9]+$" _seconds ${_pause})
    math(EXPR _timeout "${_seconds} + 180")
    add_test(NAME e2e_sound_${_pause}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_sound_faults.sh ${_pause}
                     ${CMAKE_BINARY_DIR}/bin/sdr_tq)
    set_tests_properties(e2e_sound_${_pause} PROPERTIES
      SKIP_RETURN_CODE 77 TIMEOUT ${_timeout} RUN_SERIAL TRUE LABELS "app;e2e")
  endforeach()
endif()

# The judgement of those pauses on made-up recordings: it passes a receiver
# that follows its input and fails the ways one may not.
find_program(SDR_PYTHON3 python3)
if(SDR_PYTHON3)
  add_test(NAME e2e_pause_check
           COMMAND ${SDR_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_pause_check.py)
  set_tests_properties(e2e_pause_check PROPERTIES TIMEOUT 60 LABELS "e2e")
endif()
