# gtest_discover_tests flattens a list given as PROPERTIES LABELS, so a test gets only its first
# label. This sets the whole list once the tests are discovered, from a script that CTest runs
# after the discovery script, and has a sanitized run leave out the leaks that are not ours.
set(KVASTRO_LSAN_OPTIONS "LSAN_OPTIONS=set:suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.txt")
function(label_discovered_tests target)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    file(WRITE "${script}"
         "if(${target}_TESTS)\n"
         "    set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARGN}\"\n"
         "                         ENVIRONMENT_MODIFICATION \"${KVASTRO_LSAN_OPTIONS}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
