# The file copier test kills a helper in the middle of its copies.
installer_test_helper(filecopierhelper ${CMAKE_CURRENT_SOURCE_DIR}/filecopierhelper.cpp
    LIBS installer_install TEST tst_filecopier DEFINE FILECOPIER_HELPER)
