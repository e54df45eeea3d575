# fanbench_wine_tests(NAME TARGET ENVIRONMENT): runs the Linux test program TARGET against
# each Windows build under wine, as tests NAME32 and NAME64. In ENVIRONMENT (NAME=VALUE
# pairs, ";"-separated), <bin> stands for that build's bin folder.
function(fanbench_wine_tests name target environment)
  foreach(bits 32 64)
    string(REPLACE "<bin>" "${FANBENCH_WINDOWS_BUILD_${bits}}/bin" env "${environment}")
    add_test(NAME ${name}${bits} COMMAND ${target})
    set_tests_properties(${name}${bits} PROPERTIES LABELS wine TIMEOUT 900 RUN_SERIAL ON
      ENVIRONMENT "${env};WINEPREFIX=${FANBENCH_WINEPREFIX};WINEDEBUG=-all")
  endforeach()
endfunction()
