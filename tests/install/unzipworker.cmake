# The worker's test of the Windows build, under Wine (skipped without a Windows build). Its
# archives come from Python, which a Windows program under Wine cannot start: a Linux run of the
# same test makes them first (the fixture), keeping each in a folder named by its layout, and the
# Windows test reads them from there. The fixture leaves out the functions the Windows test skips.
if(NOT WIN32)
    set(unzipworker_archives ${CMAKE_CURRENT_BINARY_DIR}/unzipworker-archives)
    add_test(NAME tst_unzipworker_archives
        COMMAND ${CMAKE_COMMAND} -E env INSTALLER_TEST_ARCHIVES=${unzipworker_archives}
            $<TARGET_FILE:tst_unzipworker> unpacksAndCopies progress progressIsThrottled failures
            hostileArchives hostileLayouts decodingStopsAtDeclaredSize methods largeEntries
            entryNames collidingNames legacyNamesThatStayDistinct declaredSizesBeyondFreeSpace
            fileThatCannotBeRemoved readOnlyTarget permissionsAreTamed modes cancelledBeforeStart
            cancelledDuringCopy)
    installer_test_environment(tst_unzipworker_archives)
    set_tests_properties(tst_unzipworker_archives PROPERTIES
        TIMEOUT 300 FIXTURES_SETUP unzipworker_archives LABELS wine)

    add_test(NAME tst_unzipworker_win
        COMMAND ${CMAKE_COMMAND} -E env INSTALLER_TEST_ARCHIVES=Z:${unzipworker_archives}
            ${CMAKE_CURRENT_SOURCE_DIR}/wintest.sh ${INSTALLER_WINDOWS_BUILD_DIR} tst_unzipworker)
    installer_test_environment(tst_unzipworker_win)
    set_tests_properties(tst_unzipworker_win PROPERTIES
        SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK windows_build LABELS wine
        FIXTURES_REQUIRED unzipworker_archives)
endif()
