# The style pack test reads the pack and the translation of the runnable directory.
add_dependencies(tst_stylepack installer_styles installer_translations)
target_compile_definitions(tst_stylepack PRIVATE INSTALLER_RUN_DIR="${INSTALLER_RUN_DIR}")

# Text metrics change with the pixel size: the same checks on a display scaled by 2.
add_test(NAME tst_stylepack_2x COMMAND tst_stylepack)
installer_test_environment(tst_stylepack_2x)
set_property(TEST tst_stylepack_2x APPEND PROPERTY ENVIRONMENT "QT_SCALE_FACTOR=2")
