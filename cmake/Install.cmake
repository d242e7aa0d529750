# Installation: the shared library, its public headers, the message catalog,
# a CMake package (DXSDMStep::dxsdmstep) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS dxsdmstep EXPORT DXSDMStepTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The public headers (cmake/PublicHeaders.cmake) under one folder, so that a
# host includes <dxsdmstep/...> from PREFIX/include and its own folders of
# the same names never clash with ours.
foreach(header dest IN ZIP_LISTS DXSDMSTEP_PUBLIC_HEADERS DXSDMSTEP_PUBLIC_HEADER_DESTS)
  get_filename_component(dest_dir dxsdmstep/${dest} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dest_dir})
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dxsdmstep
  FILES_MATCHING PATTERN "*.msg")

install(EXPORT DXSDMStepTargets
  NAMESPACE DXSDMStep::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/DXSDMStep)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DXSDMStepConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DXSDMStepConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/DXSDMStep)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DXSDMStepConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DXSDMStepConfig.cmake ${PROJECT_BINARY_DIR}/DXSDMStepConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/DXSDMStep)

# The pkg-config file finds the prefix from its own place, so that a copy
# installed with "cmake --install --prefix DIR" points into DIR.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DXSDMSTEP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(DXSDMSTEP_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH DXSDMSTEP_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" DXSDMSTEP_PC_UP "${DXSDMSTEP_PC_UP}")
  set(DXSDMSTEP_PC_PREFIX "\${pcfiledir}/${DXSDMSTEP_PC_UP}")
  set(DXSDMSTEP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
# The include folder is the one that holds dxsdmstep/, as for CMake users.
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(DXSDMSTEP_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(DXSDMSTEP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/dxsdmstep.pc.in ${PROJECT_BINARY_DIR}/dxsdmstep.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dxsdmstep.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
