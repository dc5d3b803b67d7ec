# What a host builds against, installed under the program directory in the standard places a
# prefix has: include/ (the public headers), lib/cmake/kelNFeLib/ (find_package) and
# lib/pkgconfig/ (kelNFeLib.pc). The library itself stays in the program directory, beside its
# print driver and installation data, so CMAKE_PREFIX_PATH and PKG_CONFIG_PATH point at the
# program directory and nothing else.
include(CMakePackageConfigHelpers)

# The program directory is a folder of its own: by default /opt/kelNFeLib, not /usr/local, whose
# root would receive the templates and schemas.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/kelNFeLib CACHE PATH "The program directory" FORCE)
endif()

set(KELNFE_INSTALL_INCLUDEDIR include)
set(KELNFE_INSTALL_PROGRAMDIR .)
set(KELNFE_INSTALL_CMAKEDIR lib/cmake/kelNFeLib)

target_include_directories(kelNFELib INTERFACE
  "$<BUILD_INTERFACE:${KELNFE_PUBLIC_INCLUDE_DIRS}>" $<INSTALL_INTERFACE:${KELNFE_INSTALL_INCLUDEDIR}>)
# The C header as the export table wrote it.
install(FILES ${KELNFE_GENERATED_DIR}/include/kelNFELib.h ${CMAKE_SOURCE_DIR}/include/kelNFELib.hpp
  DESTINATION ${KELNFE_INSTALL_INCLUDEDIR})

install(EXPORT kelNFeLibTargets NAMESPACE kelNFeLib:: DESTINATION ${KELNFE_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kelNFeLibConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/kelNFeLibConfig.cmake
  INSTALL_DESTINATION ${KELNFE_INSTALL_CMAKEDIR}
  PATH_VARS KELNFE_INSTALL_INCLUDEDIR KELNFE_INSTALL_PROGRAMDIR)
# The SONAME carries the major version, so a host built against 0.x runs with any later 0.x.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/kelNFeLibConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/kelNFeLibConfig.cmake
  ${CMAKE_BINARY_DIR}/package/kelNFeLibConfigVersion.cmake DESTINATION ${KELNFE_INSTALL_CMAKEDIR})

configure_file(${CMAKE_SOURCE_DIR}/cmake/kelNFeLib.pc.in ${CMAKE_BINARY_DIR}/package/kelNFeLib.pc
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/kelNFeLib.pc DESTINATION lib/pkgconfig)
