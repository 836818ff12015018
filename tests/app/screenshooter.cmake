# The program behind scripts/screenshots; built on demand only.
set(shooter_dir ${CMAKE_CURRENT_BINARY_DIR}/screenshooter)
add_executable(screenshooter EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/screenshooter.cpp)
target_link_libraries(screenshooter PRIVATE installer_app installer_warnings)
target_compile_definitions(screenshooter PRIVATE INSTALLER_RUN_DIR="${INSTALLER_RUN_DIR}")
set_target_properties(screenshooter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${shooter_dir})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/screenshooter.ini ${shooter_dir}/settings.ini COPYONLY)
add_dependencies(screenshooter installer_styles installer_translations)
