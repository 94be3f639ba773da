# Install rules: the module's and the stand-in's headers and libraries, and the package configuration.
include(CMakePackageConfigHelpers)

set(KX_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/KXBehaviorTree")

install(DIRECTORY "${PROJECT_SOURCE_DIR}/Source/KXBehaviorTree/Public/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/KXBehaviorTree"
  FILES_MATCHING PATTERN "*.h")
foreach(_module IN LISTS KX_PLATFORM_MODULES)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/Source/Platform/${_module}/Public/"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/KXBehaviorTree/EngineStandIn/${_module}"
    FILES_MATCHING PATTERN "*.h")
endforeach()

install(TARGETS KXBehaviorTree EngineStandIn
  EXPORT KXBehaviorTreeTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(EXPORT KXBehaviorTreeTargets
  NAMESPACE KXBehaviorTree::
  DESTINATION "${KX_PACKAGE_DIR}")

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/KXBehaviorTreeConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/KXBehaviorTreeConfig.cmake"
  INSTALL_DESTINATION "${KX_PACKAGE_DIR}")
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/KXBehaviorTreeConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/KXBehaviorTreeConfig.cmake"
  "${PROJECT_BINARY_DIR}/KXBehaviorTreeConfigVersion.cmake"
  DESTINATION "${KX_PACKAGE_DIR}")
