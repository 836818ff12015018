# The whole installation runs through the wizard's main window, which the install library
# cannot link (the wizard builds on it).
if(WIN32)
    return()
endif()
installer_tests(FILES tst_pipeline.cpp LIBS installer_wizard)
# The wizard tests' stand-ins for the style pack's pictures, which the pages' style sheets name.
set_target_properties(tst_pipeline PROPERTIES AUTORCC ON)
target_sources(tst_pipeline PRIVATE ${CMAKE_SOURCE_DIR}/tests/wizard/resources/wizardtest.qrc)
