# The receiver against a sound server that misbehaves (tests/e2e/
# run_sound_faults.sh): its I/Q input stalls for 3 s, it starts before the
# server does, and it is closed while the server is frozen. Each skips until
# bin/sdr_tq is built, or where PulseAudio cannot run; the frozen server
# also where Xvfb or xdotool is missing.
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
# of the sound server (srvstop), of N seconds (_MS: at a latency of MS ms,
# else 50): the input's tone tells its time, and after the return nothing
# captured during the pause may play; then, after at most a short silence,
# fresh input, steady, at the delay of before the pause. Short and long
# pauses, up to 120 s, and a long latency. The cases run side by side (each
# has a server of its own, and the plain client beside each receiver
# excuses what the busy machine does to any player); the longest are
# started first. Each takes about 25 s more than its pause.
if(SDR_BUILD_APP)
  foreach(_pause stall6 stall60 rxstop10 rxstop60 rxstop120 srvstop5 srvstop60 rxstop10_400
                 stall6_400)
    string(REGEX MATCH "^[a-z]+([0-9]+)" _m ${_pause})
    set(_seconds ${CMAKE_MATCH_1})
    math(EXPR _timeout "${_seconds} + 240")
    add_test(NAME e2e_sound_${_pause}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_sound_faults.sh ${_pause}
                     ${CMAKE_BINARY_DIR}/bin/sdr_tq)
    set_tests_properties(e2e_sound_${_pause} PROPERTIES
      SKIP_RETURN_CODE 77 TIMEOUT ${_timeout} COST ${_timeout} LABELS "app;e2e")
  endforeach()
endif()

# The judgement of those pauses on made-up recordings: it passes a receiver
# that follows its input (with an honest silence, or a dropout the plain
# client shares) and fails the ways one may not (audio from inside the
# pause, a late return, a dropout of its own); a broken input or plain
# client gives no verdict. A minute or so of Python on a loaded machine.
find_program(SDR_PYTHON3 python3)
if(SDR_PYTHON3)
  add_test(NAME e2e_pause_check
           COMMAND ${SDR_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_pause_check.py)
  set_tests_properties(e2e_pause_check PROPERTIES TIMEOUT 300 LABELS "e2e")
endif()
