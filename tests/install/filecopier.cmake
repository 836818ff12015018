# The file copier test kills a helper in the middle of its copy.
installer_test_helper(filecopierhelper filecopierhelper.cpp
    LIBS installer_install TEST tst_filecopier DEFINE FILECOPIER_HELPER)
