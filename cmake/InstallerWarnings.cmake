# installer_warnings: the compiler warnings of this project, as an interface target that every
# target links. Warnings are then a property of the targets, not of the folder that happens to
# add them, and the projects that also build on their own (demo/) include
# this file to get the same.
include_guard(GLOBAL)

add_library(installer_warnings INTERFACE)
target_compile_options(installer_warnings INTERFACE -Wall -Wextra)
