# Run by CTest (not at configure time): lists the GoogleTest suites of a
# test program and writes CTEST_FILE, which makes each suite one CTest test
# that runs the suite's cases in one process, and each case of the suites
# named in PER_CASE_SUITES a test of its own, named Suite.Case.
#
# A process per suite rather than per case: starting a test program (the
# loader, the libraries' static set-up, a sanitizer's runtime) costs more
# than most cases, several times more under AddressSanitizer, and the
# cases of a suite share their fixture's design anyway.
#
# qel_write_suite_tests(EXECUTABLE WORKING_DIR PROPERTIES CTEST_FILE
#                       PER_CASE_SUITES): PROPERTIES is the text of the
# tests' properties; a typed or parameterised suite (Prefix/Suite,
# Suite/0) is named by its own name.
function(qel_write_suite_tests executable working_dir properties ctest_file
         per_case_suites)
  execute_process(COMMAND "${executable}" --gtest_list_tests
    WORKING_DIRECTORY "${working_dir}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE status)
  get_filename_component(program ${executable} NAME)
  if(NOT status EQUAL 0)
    # A program that cannot list its tests is one failing test, so that
    # the run reports it and goes on with the others.
    file(WRITE "${ctest_file}"
      "add_test([==[${program}.listing]==] [==[${executable}]==] --gtest_list_tests)\n"
      "set_tests_properties([==[${program}.listing]==] PROPERTIES ${properties})\n")
    return()
  endif()
  set(content "")
  # A case's comment may hold a semicolon, which must not split the list.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    # A suite's line is its name and a dot, a typed or parameterised one
    # with a comment after it; its cases follow, indented. Anything else
    # (gtest_main's greeting) is neither.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( *#.*)?$")
      set(suite ${CMAKE_MATCH_1})
      set(per_case FALSE)
      string(REPLACE "/" ";" names ${suite})
      foreach(name ${names})
        # list(FIND): CTest reads this with no policies set, so no IN_LIST.
        list(FIND per_case_suites ${name} found)
        if(NOT found EQUAL -1)
          set(per_case TRUE)
        endif()
      endforeach()
      if(suite MATCHES "^DISABLED_|/DISABLED_")
        set(suite "")
      elseif(NOT per_case)
        set(test ${suite})
        set(filter "${suite}.*")
      else()
        continue()
      endif()
    elseif(per_case AND suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( *#.*)?$")
      # Kept before the next MATCHES, which clears CMAKE_MATCH_1.
      set(case ${CMAKE_MATCH_1})
      if(case MATCHES "^DISABLED_")
        continue()
      endif()
      set(test ${suite}.${case})
      set(filter ${test})
    else()
      continue()
    endif()
    if(NOT suite)
      continue()
    endif()
    string(APPEND content
      "add_test([==[${test}]==] [==[${executable}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES ${properties})\n")
  endforeach()
  file(WRITE "${ctest_file}" "${content}")
endfunction()
