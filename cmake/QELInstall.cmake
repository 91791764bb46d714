include(CMakePackageConfigHelpers)

install(EXPORT QELTargets NAMESPACE QEL::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QEL)
string(REPLACE ";" " " QEL_ALL_LIBRARIES_TEXT "${QEL_ALL_LIBRARIES}")
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QELConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QELConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QEL)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QELConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QELConfig.cmake
              ${PROJECT_BINARY_DIR}/QELConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QEL)

# One pkg-config file per library, requiring the libraries it links against.
# The files are relocatable: the prefix is found relative to the file.
file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCFILEDIR "${PC_PREFIX_FROM_PCFILEDIR}")
foreach(lib ${QEL_ALL_LIBRARIES})
  string(TOLOWER ${lib} PC_NAME)
  set(PC_LIB ${lib})
  set(PC_LINK "${QEL_PC_LINK_${lib}}")
  set(PC_REQUIRES "${QEL_PC_REQUIRES_${lib}}")
  set(PC_LIBS_PRIVATE "")
  foreach(syslib ${QEL_PC_LIBS_${lib}})
    if(syslib STREQUAL "Threads::Threads")
      set(PC_LIBS_PRIVATE "${PC_LIBS_PRIVATE} -pthread")
    else()
      set(PC_LIBS_PRIVATE "${PC_LIBS_PRIVATE} -l${syslib}")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/qel-library.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${PC_NAME}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
