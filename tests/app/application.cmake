# The application test borrows the installer's style pack for the pictures its pages name.
add_dependencies(tst_application installer_styles)
target_compile_definitions(tst_application PRIVATE INSTALLER_STYLE_PACK="${INSTALLER_STYLE_PACK}")
