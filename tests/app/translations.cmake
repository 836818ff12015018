# Every text of the code has a finished Chinese translation.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME translations_complete
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/checktranslations.py
        $<TARGET_FILE:Qt::lupdate> ${CMAKE_SOURCE_DIR} ${INSTALLER_TS_FILES}
        ${CMAKE_CURRENT_BINARY_DIR}/translations_complete ${INSTALLER_TRANSLATED_DIRS})
set_tests_properties(translations_complete PROPERTIES TIMEOUT 120)
