# The style pack test reads the pack and the translation of the runnable directory.
if(TARGET tst_stylepack)
    add_dependencies(tst_stylepack installer_styles installer_translations)
    target_compile_definitions(tst_stylepack PRIVATE INSTALLER_RUN_DIR="${INSTALLER_RUN_DIR}")
endif()
