# The start-up test runs the built installer; the X server fixture uses Xlib directly.
add_dependencies(tst_startup installer)
