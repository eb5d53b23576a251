# libFuzzer targets over the settings reader and the band list loader
# (tests/fuzz). Built only in a clang build configured with SDR_BUILD_FUZZ=ON
# and -fsanitize=fuzzer-no-link in the compile flags (tools/run_tests.sh).

option(SDR_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(SDR_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(GLOB _fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(_f ${_fuzzers})
    get_filename_component(_name ${_f} NAME_WE)
    add_executable(${_name} ${_f})
    target_link_libraries(${_name} PRIVATE sdr_app Qt6::Widgets)
    target_include_directories(${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
    target_link_options(${_name} PRIVATE -fsanitize=fuzzer)
    # The seed files once through: a quick regression run of every finding.
    add_test(NAME ${_name}_seeds
             COMMAND ${_name} -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds)
    set_tests_properties(${_name}_seeds PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 LABELS fuzz)
  endforeach()
endif()
