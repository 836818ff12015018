# The start-up test runs the built installer; the X server fixture uses Xlib directly.
if(TARGET tst_startup)
    add_dependencies(tst_startup installer)
endif()
