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

# The add-ons register services as they load, which the broker finds by
# name only. A program linked with --as-needed that names none of an
# add-on's symbols must still load it: these are the services each must
# then show.
set(addons ZOT_AnyTypeCode ZOT_PortableServer ZOT_CodecFactory ZOT_PI
    ZOT_BiDirGIOP)
set(services_ZOT_AnyTypeCode AnyTypeCode_Adapter ZOT_NVList_Adapter)
set(services_ZOT_PortableServer ZOT_Object_Adapter_Factory)
set(services_ZOT_CodecFactory CodecFactory_Loader)
set(services_ZOT_PI PolicyFactory_Loader)
set(services_ZOT_BiDirGIOP BiDirGIOP_Loader)
foreach(addon ${addons})
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      ${WORK_DIR}/consumer/keeps_${addon} ${services_${addon}})
endforeach()
# The ORB of a program whose only use of the library is the policy type
# makes the bidirectional policy.
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${WORK_DIR}/consumer/bidir_policy)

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

  # The same add-on programs through pkg-config, with GNU ld and, when the
  # compiler can use it, with lld: compiled once (the flags that differ are
  # the link's), linked for each.
  execute_process(COMMAND ${PKG_CONFIG} --cflags qel OUTPUT_VARIABLE cflags
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  set(addon_object ${WORK_DIR}/addon_services.o)
  run(${CXX_COMPILER} -std=c++17 ${cflags} -c
      ${SOURCE_DIR}/tests/build/consumer/addon_services.cpp -o ${addon_object})
  set(linkers bfd)
  file(WRITE ${WORK_DIR}/lld-probe.cpp "int main() { return 0; }\n")
  execute_process(COMMAND ${CXX_COMPILER} -fuse-ld=lld
                          ${WORK_DIR}/lld-probe.cpp -o ${WORK_DIR}/lld-probe
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    list(APPEND linkers lld)
  endif()
  foreach(addon ${addons})
    string(TOLOWER ${addon} package)
    execute_process(COMMAND ${PKG_CONFIG} --libs ${package}
                    OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "pkg-config does not know ${package}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(linker ${linkers})
      set(program ${WORK_DIR}/keeps_${addon}-pc-${linker})
      run(${CXX_COMPILER} -fuse-ld=${linker} -Wl,--as-needed ${addon_object}
          ${flags} -o ${program})
      run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${program}
          ${services_${addon}})
    endforeach()
  endforeach()
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zot_bidirgiop
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX_COMPILER} -std=c++17 -Wl,--as-needed
      ${SOURCE_DIR}/tests/build/consumer/bidir_policy.cpp ${flags}
      -o ${WORK_DIR}/bidir_policy-pc)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      ${WORK_DIR}/bidir_policy-pc)
endif()

# Every installed library exports its symbols (a wrong file or hidden
# visibility would leave a library that links but provides nothing).
if(NM)
  file(GLOB libraries ${prefix}/lib/lib*.so)
  foreach(library ${libraries})
    execute_process(COMMAND ${NM} -D --defined-only ${library}
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT symbols MATCHES "[0-9a-f]+ [A-Za-z] [A-Za-z_]")
      message(FATAL_ERROR "${library} exports no symbols")
    endif()
  endforeach()
endif()

# The examples, built as a user's own project against the install: their
# own stub and POA skeleton (examples/Echo_*), nothing from tests/. The
# echo demo's server and client must then talk.
set(examples ${WORK_DIR}/examples)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${examples} -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${examples})
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${examples}/zot_echo_demo)

# omniORB's Echo client calls the example server by its IOR and by its
# corbaloc URL, in GIOP 1.0, 1.1 and 1.2, then shuts it down. The server
# prints both references, a line each, into a pipe the shell reads; a
# failed call ends the server at once.
if(OMNI_ECHO_CLIENT AND EXISTS ${OMNI_ECHO_CLIENT})
  set(script [=[
client=$1; server=$2; pipe=$3
rm -f "$pipe" && mkfifo "$pipe" || exit 1
"$server" --serve >"$pipe" & pid=$!
exec 3<"$pipe"
read -r ior <&3; read -r corbaloc <&3
status=0
for v in 1.0 1.1 1.2; do
  url=$(printf '%s' "$corbaloc" | sed "s/iiop:1\.0@/iiop:$v@/")
  for ref in "$ior" "$url"; do
    "$client" -ORBmaxGIOPVersion $v "$ref" table ||
      { echo "failed in GIOP $v: $ref"; status=1; }
  done
done
if [ $status -ne 0 ] || ! "$client" "$ior" shutdown; then
  kill $pid; status=1
fi
wait $pid || status=1
exit $status]=])
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
            sh -c "${script}" sh ${OMNI_ECHO_CLIENT} ${examples}/zot_echo_demo
            ${WORK_DIR}/serve.pipe
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 300)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "omniORB's client and the example server (${rc}):\n${out}")
  endif()
endif()

# The bank example: its client against its server in another process,
# then the same calls within one process; then omniORB's client calls every
# operation of the example's server in GIOP 1.0, 1.1 and 1.2 (new accounts
# each time) and shuts it down.
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${examples}/zot_bank_demo)
if(OMNI_BANK_CLIENT AND EXISTS ${OMNI_BANK_CLIENT})
  set(script [=[
client=$1; server=$2; fifo=$3
rm -f "$fifo" && mkfifo "$fifo" || exit 1
"$server" --serve >"$fifo" & pid=$!
exec 3<"$fifo"; read -r ior <&3
failed=0
for v in 1.0 1.1 1.2; do
  "$client" -ORBmaxGIOPVersion $v "$ior" table "-giop$v" || failed=1
done
"$client" "$ior" shutdown || { kill $pid; failed=1; }
wait $pid && exit $failed]=])
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
            sh -c "${script}" sh ${OMNI_BANK_CLIENT} ${examples}/zot_bank_demo
            ${WORK_DIR}/bank.pipe
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 300)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "omniORB's client and the bank server (${rc}):\n${out}")
  endif()
endif()
