# The pictures on screen against the drawing program's own rendering, at every scale a desktop
# uses; the window's size at each scale too.
if(TARGET tst_pictures)
    add_dependencies(tst_pictures installer_styles drawpictures)
    target_compile_definitions(tst_pictures PRIVATE INSTALLER_RUN_DIR="${INSTALLER_RUN_DIR}"
        DRAWPICTURES="$<TARGET_FILE:drawpictures>")
    foreach(scale 1.25 1.5 1.75 2 2.5 3)
        string(REPLACE "." "_" suffix ${scale})
        add_test(NAME tst_pictures_${suffix}x COMMAND tst_pictures)
        installer_test_environment(tst_pictures_${suffix}x)
        set_property(TEST tst_pictures_${suffix}x APPEND PROPERTY ENVIRONMENT
            "QT_SCALE_FACTOR=${scale}")
    endforeach()
endif()
