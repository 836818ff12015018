# The helper program of tst_resourceloader: loads resources under a locale chosen by the test.
installer_test_helper(resourceprobe resourceprobe.cpp
    LIBS installer_app TEST tst_resourceloader DEFINE RESOURCE_PROBE)
add_dependencies(tst_resourceloader installer_translations installer_styles)
target_compile_definitions(tst_resourceloader PRIVATE
    RCC_PROGRAM="$<TARGET_FILE:Qt::rcc>"
    INSTALLER_QM_FILE="${INSTALLER_RUN_DIR}/resources/translations/installer.zh_CN.qm")
