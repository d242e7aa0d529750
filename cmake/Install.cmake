# Installation: the shared library, its public headers, the message catalog,
# a CMake package (DXSDMStep::dxsdmstep) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS dxsdmstep EXPORT DXSDMStepTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dxsdmstep)

# Public headers keep the source layout (they include each other as
# "header/...", "platform/sdai/..."). Of the reader only the report callback
# and the message constants are public; the rest of it stays internal.
foreach(area exchange header writer codec shortnames platform)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${area})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${area}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dxsdmstep
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/src/reader/reporter.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dxsdmstep/reader)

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
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(DXSDMSTEP_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/dxsdmstep")
else()
  set(DXSDMSTEP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/dxsdmstep")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/dxsdmstep.pc.in ${PROJECT_BINARY_DIR}/dxsdmstep.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dxsdmstep.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
