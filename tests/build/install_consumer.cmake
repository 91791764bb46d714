# Installs the build into a scratch prefix, then builds and runs a small
# consumer against it twice: through find_package and through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Every installed header folder holds headers.
file(GLOB_RECURSE include_dirs LIST_DIRECTORIES true ${prefix}/include/*)
foreach(dir ${include_dirs})
  if(IS_DIRECTORY ${dir})
    file(GLOB entries ${dir}/*)
    if(NOT entries)
      message(FATAL_ERROR "empty folder installed: ${dir}")
    endif()
  endif()
endforeach()

# Components are the libraries; an unknown one is named in the failure.
function(configure_components result_var output_var)
  set(dir ${WORK_DIR}/components)
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(qel_components LANGUAGES CXX)\n"
    "find_package(QEL REQUIRED COMPONENTS ${ARGN})\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build -G Ninja
                  -DCMAKE_PREFIX_PATH=${prefix}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result_var} ${rc} PARENT_SCOPE)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()
configure_components(rc out ZOT ZOT_PI PrymUtil)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "known components refused:\n${out}")
endif()
configure_components(rc out ZOT No_Such_Part)
if(rc EQUAL 0 OR NOT out MATCHES "unknown component\\(s\\) requested: No_Such_Part")
  message(FATAL_ERROR "an unknown component is not named:\n${out}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/build/consumer
    -B ${WORK_DIR}/consumer -G Ninja -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/consumer/consumer)
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${WORK_DIR}/consumer/addon_loader ${prefix}/lib)

find_program(PKG_CONFIG pkg-config)
find_program(CXX_COMPILER NAMES c++ g++)
if(PKG_CONFIG AND CXX_COMPILER)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zot_bidirgiop
                  OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know zot_bidirgiop")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX_COMPILER} -std=c++17 ${SOURCE_DIR}/tests/build/consumer/consumer.cpp
      ${flags} -o ${WORK_DIR}/consumer-pc)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/consumer-pc)
endif()
