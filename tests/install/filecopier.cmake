# The file copier test kills a helper in the middle of its copy.
installer_test_helper(filecopierhelper filecopierhelper.cpp
    LIBS installer_install TEST tst_filecopier DEFINE FILECOPIER_HELPER)

# The same test of the Windows build, under Wine (skipped without a Windows build), so that the
# Windows copier is exercised on every run.
if(NOT WIN32)
    add_test(NAME tst_filecopier_win
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wintest.sh ${INSTALLER_WINDOWS_BUILD_DIR} tst_filecopier)
    installer_test_environment(tst_filecopier_win)
    set_tests_properties(tst_filecopier_win PROPERTIES
        SKIP_RETURN_CODE 77 TIMEOUT 900 RESOURCE_LOCK windows_build LABELS wine)
endif()
