# qel_add_library(NAME DIR [REGISTERS_WHEN_LOADED] [LINKS lib...]
#                 [FOLDERS folder...])
#
# One shared library per directory: every .cpp of the directory (and of its
# FOLDERS, the layers of a library laid out in subdirectories) is a source,
# every .h an installed header, under the same relative path. Libraries find each other through an $ORIGIN
# RUNPATH and keep every declared dependency as DT_NEEDED, even one that holds
# little yet, so the run-time link graph is fixed.
#
# A REGISTERS_WHEN_LOADED library (an add-on whose services register
# themselves as it loads, found by name only) is kept by every program that
# links it, through its CMake target or its pkg-config file, even one that
# names none of its symbols and links with --as-needed (Debian's compilers
# do by default): the linker would drop it, and its services with it.
set(QEL_ALL_LIBRARIES "" CACHE INTERNAL "")

include(${CMAKE_CURRENT_LIST_DIR}/QELBatches.cmake)

# A library compiles in batches of sixteen files, each batch one unit
# (QEL_UNITY_BUILD, on by default; cmake/QELBatches.cmake): parsing the same headers is most of a
# library unit's time, and a batch takes about a quarter of the time of its
# files apart at -O1, about a third at -O2. Every tree builds the libraries
# the same way, so the sanitized trees test the code users install. With
# -DQEL_UNITY_BUILD=OFF each file is compiled on its own, which also shows
# a file that compiles only after a neighbour's includes. A batch is one
# translation unit, so the file-local names of its files must differ; the
# files below clash with a neighbour's and are compiled on their own. A new
# clash shows as a redefinition or overload error: rename the helper or add
# the file here.
set(QEL_LIBRARY_UNITY_BATCH 16)
set(QEL_LIBRARY_OWN_UNIT
  qel/CDR_LongDouble.cpp qel/Config_ImpExp.cpp qel/MMAP_Memory_Pool.cpp
  qel/Event_Handler_Handle_Timeout_Upcall.cpp qel/Logging_Strategy.cpp
  qel/POSIX_CB_Proactor.cpp qel/Process_Manager.cpp qel/SOCK_Dgram.cpp
  qel/SOCK_SEQPACK_Connector.cpp
  qel/SV_Semaphore_Simple.cpp qel/Svc_Conf_Parser.cpp
  zot/any_typecode/NVList_Adapter_Impl.cpp zot/codec_factory/Codec.cpp
  zot/codec_factory/CodecFactory.cpp zot/codec_factory/CodecFactory_Impl.cpp
  zot/codec_factory/CodecFactory_Loader.cpp zot/codec_factory/Encoding.cpp
  zot/codec_factory/TypeCodes.cpp zot/orb/ORB_Init.cpp zot/PI/PI_Init.cpp
  zot/PI/PI_Loaders.cpp zot/PI/PI_ORBInitializer.cpp
  zot/portable_server/POA_Manager.cpp
  zot/portable_server/Regular_POA.cpp zot/url/CORBANAME_Parser.cpp
  zot/url/DLL_Parser.cpp zot/url/FILE_Parser.cpp zot/url/HTTP_Parser.cpp
  zot/url/MCAST_Parser.cpp)

# The libraries' lock contracts are checked by clang's analysis (errors
# with QEL_THREAD_SAFETY_ERRORS); tests misuse locks on purpose and are left
# out. Whatever compiles the libraries' sources (the libraries, the
# fuzzers' copies of them) calls this. The beta checks add the lock order
# (QEL_ACQUIRED_BEFORE/AFTER).
function(qel_check_lock_contracts target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety
                                             -Wthread-safety-beta)
    if(QEL_THREAD_SAFETY_ERRORS)
      target_compile_options(${target} PRIVATE -Werror=thread-safety)
    endif()
  endif()
endfunction()

function(qel_add_library name dir)
  cmake_parse_arguments(ARG "REGISTERS_WHEN_LOADED" ""
                        "LINKS;SYSTEM_LIBS;FOLDERS" ${ARGN})
  set(source_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(folder ${ARG_FOLDERS})
    list(APPEND source_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  set(sources "")
  foreach(source_dir ${source_dirs})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${source_dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(QEL_UNITY_BUILD)
    qel_batch_sources(sources ${name} ${QEL_LIBRARY_UNITY_BATCH}
                      SOURCES ${sources} ALONE ${QEL_LIBRARY_OWN_UNIT})
  endif()
  add_library(${name} SHARED ${sources})
  add_library(QEL::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} ${ARG_SYSTEM_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-as-needed)
  # One linker option naming the library itself, so that nothing reorders
  # or merges its parts; GNU ld and lld both read it. A user's
  # --as-needed, wherever it stands, does not apply to the library.
  if(ARG_REGISTERS_WHEN_LOADED)
    target_link_options(${name} INTERFACE
      "LINKER:--push-state,--no-as-needed,$<TARGET_FILE:QEL::${name}>,--pop-state")
  endif()
  # A library's calls to its own exported functions are bound at build
  # time (nothing here is meant to be interposed), so they can be inlined:
  # the hot paths cross many small exported functions.
  target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  # clang links the sanitizer runtimes into executables only, so its
  # sanitized libraries keep those symbols undefined until run time.
  if(NOT (QEL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  qel_check_lock_contracts(${name})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    # The install's RUNPATH in the build tree too: the build tree's own one
    # carries padding that the loader would read as the current directory.
    BUILD_WITH_INSTALL_RPATH TRUE
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} EXPORT QELTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The directory's own headers only (a library in a subdirectory installs
  # its own): a library without headers leaves no empty folder behind.
  foreach(folder "" ${ARG_FOLDERS})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    if(headers)
      install(FILES ${headers}
              DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir}/${folder})
    endif()
  endforeach()
  set(QEL_ALL_LIBRARIES ${QEL_ALL_LIBRARIES} ${name} CACHE INTERNAL "")
  set(QEL_PC_REQUIRES_${name} "" CACHE INTERNAL "")
  foreach(dep ${ARG_LINKS})
    string(TOLOWER ${dep} dep_lower)
    set(QEL_PC_REQUIRES_${name} "${QEL_PC_REQUIRES_${name}} ${dep_lower}" CACHE INTERNAL "")
  endforeach()
  set(QEL_PC_LIBS_${name} "${ARG_SYSTEM_LIBS}" CACHE INTERNAL "")
  # pkg-config merges and reorders repeated flags: the library and the
  # options that keep it are one word.
  if(ARG_REGISTERS_WHEN_LOADED)
    set(QEL_PC_LINK_${name} "-Wl,--push-state,--no-as-needed,-l${name},--pop-state"
        CACHE INTERNAL "")
  else()
    set(QEL_PC_LINK_${name} "-l${name}" CACHE INTERNAL "")
  endif()
endfunction()
