# Helpers shared by the folders' CMakeLists.
include(${CMAKE_CURRENT_LIST_DIR}/InstallerWarnings.cmake)

# _installer_files(<out> <files...>)
#   The listed files of the calling folder as absolute paths. A listed file that does not exist
#   stops the configure, on every system: also a _win.cpp that only Windows builds, so a
#   deleted or renamed file is noticed where it is deleted.
function(_installer_files out)
    set(paths)
    foreach(file ${ARGN})
        set(path ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        if(NOT EXISTS ${path})
            message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} lists ${file}, which does not exist")
        endif()
        list(APPEND paths ${path})
    endforeach()
    set(${out} ${paths} PARENT_SCOPE)
endfunction()

# installer_library(<target> SOURCES <files...> [LIBS <libs...>])
#   A static library of the listed files of the calling folder. Files ending in _win.cpp are
#   built on Windows only, files ending in _unix.cpp everywhere else.
function(installer_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    _installer_files(sources ${ARG_SOURCES})
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_unix\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE installer_warnings)
    set_property(GLOBAL APPEND PROPERTY INSTALLER_LIBRARIES ${target})
endfunction()

# installer_describe_layers(<file>)
#   Writes the libraries of this build for scripts/layers, one line each: the target, its
#   folder, the targets it links and its sources (relative to the root), tab-separated. To be
#   called once every library is defined.
function(installer_describe_layers file)
    get_property(libraries GLOBAL PROPERTY INSTALLER_LIBRARIES)
    set(text)
    foreach(target ${libraries})
        get_target_property(folder ${target} SOURCE_DIR)
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
        get_target_property(links ${target} LINK_LIBRARIES)
        get_target_property(sources ${target} SOURCES)
        list(TRANSFORM sources REPLACE "^${CMAKE_SOURCE_DIR}/" "")
        string(APPEND text "${target}\t${folder}\t${links}\t${sources}\n")
    endforeach()
    file(WRITE ${file} "${text}")
endfunction()

# installer_tests(FILES <tst_*.cpp...> LIBS <libs...>)
#   One Qt Test executable per listed file of the calling folder, registered with CTest and run
#   on the offscreen platform with a private HOME and XDG folders under the build tree.
function(installer_tests)
    cmake_parse_arguments(ARG "" "" "FILES;LIBS" ${ARGN})
    _installer_files(tests ${ARG_FILES})
    foreach(source ${tests})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt::Test installer_warnings)
        target_compile_definitions(${name} PRIVATE
            TESTS_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
            TESTS_BINARY_DIR="${CMAKE_BINARY_DIR}/tests")
        add_test(NAME ${name} COMMAND ${name})
        installer_test_environment(${name})
    endforeach()
endfunction()

# installer_test_environment(<test>)
#   The offscreen platform, a private HOME and XDG folders and no session bus (D-Bus would
#   launch one for a test's X display on first use, and it would outlive the run) for one
#   registered test.
function(installer_test_environment name)
    set(home ${CMAKE_BINARY_DIR}/tests/home/${name})
    file(MAKE_DIRECTORY ${home}/.config ${home}/.local/share ${home}/.cache ${home}/runtime)
    file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=disabled:;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/runtime")
endfunction()

# installer_test_helper(<helper> <source> LIBS <libs...> TEST <test> DEFINE <macro>)
#   A helper program that a test starts as a process of its own: built before the test, which
#   finds it through the compile definition <macro>, the helper's path.
function(installer_test_helper helper source)
    cmake_parse_arguments(ARG "" "TEST;DEFINE" "LIBS" ${ARGN})
    _installer_files(sources ${source})
    add_executable(${helper} ${sources})
    target_link_libraries(${helper} PRIVATE ${ARG_LIBS} installer_warnings)
    add_dependencies(${ARG_TEST} ${helper})
    target_compile_definitions(${ARG_TEST} PRIVATE ${ARG_DEFINE}="$<TARGET_FILE:${helper}>")
endfunction()
