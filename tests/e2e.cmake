# End-to-end sound tests: a private PulseAudio server, a generated I/Q stream
# in, the receiver's audio recorded and measured (tests/e2e/run_e2e.sh). They
# skip (exit 77) where PulseAudio cannot run or the receiver is not built.

set(_e2e_dir ${CMAKE_CURRENT_SOURCE_DIR}/e2e)

# The engine alone behind PortAudio; also run under the sanitizers, hence
# the "engine" label.
if(EXISTS ${CMAKE_SOURCE_DIR}/engine/TqSdrCore.h AND EXISTS ${CMAKE_SOURCE_DIR}/engine/TqSdrCore.cpp)
  add_executable(e2e_engine_rx ${_e2e_dir}/e2e_engine_rx.cpp)
  target_link_libraries(e2e_engine_rx PRIVATE sdr_engine)
  add_test(NAME e2e_sound_engine
           COMMAND bash ${_e2e_dir}/run_e2e.sh engine $<TARGET_FILE:e2e_engine_rx>)
  set_tests_properties(e2e_sound_engine PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE LABELS "engine;e2e")
endif()

# The whole receiver; skips until bin/sdr_tq is built.
if(SDR_BUILD_APP)
  add_test(NAME e2e_sound_app
           COMMAND bash ${_e2e_dir}/run_e2e.sh app ${CMAKE_BINARY_DIR}/bin/sdr_tq)
  set_tests_properties(e2e_sound_app PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE LABELS "app;e2e")
endif()

# Continuity of the receiver's audio through a real sound server: a steady
# tone in, at least 20 s of audio recorded per (rate, latency) case, failing
# on any silence longer than 5 ms or any jump that a plain client playing
# beside it does not share (tests/e2e/run_continuity.sh; three rates at
# 50 ms, SDR_E2E_CONTINUITY=full the whole table of rates and latencies).
if(SDR_BUILD_APP)
  add_test(NAME e2e_continuity
           COMMAND bash ${_e2e_dir}/run_continuity.sh ${CMAKE_BINARY_DIR}/bin/sdr_tq)
  set_tests_properties(e2e_continuity PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 4000 RUN_SERIAL TRUE LABELS "app;e2e")
endif()
