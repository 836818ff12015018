# The Windows registration test is a Windows program: this Linux build runs it under Wine from
# the Windows build beside it (build-win/, made by scripts/windows-build), and skips it when
# there is none.
if(NOT WIN32)
    add_test(NAME tst_registration_win
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tst_registration_win.sh ${INSTALLER_WINDOWS_BUILD_DIR})
    installer_test_environment(tst_registration_win)
    # A fresh Wine prefix, and bringing the Windows test up to date, take a while on a busy
    # machine. Two builds in one build folder at once would spoil it: every test that builds in
    # build-win/ takes the same lock.
    set_tests_properties(tst_registration_win PROPERTIES
        SKIP_RETURN_CODE 77 TIMEOUT 900 RESOURCE_LOCK windows_build LABELS wine)
endif()
