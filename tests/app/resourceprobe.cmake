# The helper program of tst_resourceloader: loads resources under a locale chosen by the test.
add_executable(resourceprobe ${CMAKE_CURRENT_SOURCE_DIR}/resourceprobe.cpp)
target_link_libraries(resourceprobe PRIVATE installer_app)
if(TARGET tst_resourceloader)
    add_dependencies(tst_resourceloader resourceprobe installer_translations installer_styles)
    target_compile_definitions(tst_resourceloader PRIVATE
        RESOURCE_PROBE="$<TARGET_FILE:resourceprobe>"
        RCC_PROGRAM="$<TARGET_FILE:Qt5::rcc>"
        INSTALLER_QM_FILE="${INSTALLER_RUN_DIR}/resources/translations/installer.zh_CN.qm")
endif()
