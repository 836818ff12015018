# Helpers shared by the folders' CMakeLists.
#
# _installer_sources(<out> "<files>" <patterns...>)
#   The given files of the calling folder that exist (a folder may name a file that has not
#   landed yet), or, when none are given, every file there matching the patterns; absolute paths.
function(_installer_sources out files)
    set(found)
    if(files)
        foreach(f ${files})
            if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
                list(APPEND found ${CMAKE_CURRENT_SOURCE_DIR}/${f})
            endif()
        endforeach()
    else()
        set(globs)
        foreach(pattern ${ARGN})
            list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
        endforeach()
        file(GLOB found CONFIGURE_DEPENDS ${globs})
    endif()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# installer_library(<target> [FILES <files...>] [EXCLUDE <regex>] [LIBS <libs...>])
#   A static library of the given files, or of every .cpp/.h in the calling folder less those
#   matching EXCLUDE. Files ending in _win.cpp are built on Windows only, files ending in
#   _unix.cpp everywhere else; main.cpp is never part of a library. Sub-folders are not
#   globbed (platform/win32 has a build of its own).
function(installer_library target)
    cmake_parse_arguments(ARG "" "EXCLUDE" "FILES;LIBS" ${ARGN})
    _installer_sources(sources "${ARG_FILES}" *.cpp *.h)
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_unix\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
    endif()
    if(NOT sources)
        # A folder whose code has not landed yet still gives a target to link against.
        set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
        file(WRITE ${stub} "// no sources yet\n")
        set(sources ${stub})
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# installer_tests([FILES <tst_*.cpp...>] LIBS <libs...>)
#   One Qt Test executable per given file (default: every tst_*.cpp in the calling folder),
#   registered with CTest and run
#   on the offscreen platform with a private HOME and XDG folders under the build tree.
function(installer_tests)
    cmake_parse_arguments(ARG "" "" "FILES;LIBS" ${ARGN})
    _installer_sources(tests "${ARG_FILES}" tst_*.cpp)
    foreach(source ${tests})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt5::Test)
        target_compile_definitions(${name} PRIVATE
            TESTS_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
            TESTS_BINARY_DIR="${CMAKE_BINARY_DIR}/tests")
        add_test(NAME ${name} COMMAND ${name})
        installer_test_environment(${name})
    endforeach()
endfunction()

# installer_test_environment(<test>)
#   The offscreen platform and a private HOME and XDG folders for one registered test.
function(installer_test_environment name)
    set(home ${CMAKE_BINARY_DIR}/tests/home/${name})
    file(MAKE_DIRECTORY ${home}/.config ${home}/.local/share ${home}/.cache ${home}/runtime)
    file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/runtime")
endfunction()

# installer_test_helper(<helper> <source> LIBS <libs...> TEST <test> DEFINE <macro>)
#   A helper program that a test starts as a process of its own: built before the test, which
#   finds it through the compile definition <macro>, the helper's path.
function(installer_test_helper helper source)
    cmake_parse_arguments(ARG "" "TEST;DEFINE" "LIBS" ${ARGN})
    add_executable(${helper} ${source})
    target_link_libraries(${helper} PRIVATE ${ARG_LIBS})
    if(TARGET ${ARG_TEST})
        add_dependencies(${ARG_TEST} ${helper})
        target_compile_definitions(${ARG_TEST} PRIVATE ${ARG_DEFINE}="$<TARGET_FILE:${helper}>")
    endif()
endfunction()

# installer_folder_tests(LIBS <libs...> [EXCEPT <tst_*.cpp...>])
#   installer_tests() for every tst_*.cpp of the calling folder less EXCEPT, then includes
#   the folder's *.cmake files: helper programs, and the tests of EXCEPT that need other
#   libraries. A macro, so that what the included files set stays in the folder's scope.
macro(installer_folder_tests)
    cmake_parse_arguments(_IFT "" "" "LIBS;EXCEPT" ${ARGN})
    file(GLOB _ift_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
        ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    if(_IFT_EXCEPT)
        list(REMOVE_ITEM _ift_sources ${_IFT_EXCEPT})
    endif()
    if(_ift_sources)
        installer_tests(FILES ${_ift_sources} LIBS ${_IFT_LIBS})
    endif()
    file(GLOB _ift_extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    foreach(_ift_extra ${_ift_extras})
        include(${_ift_extra})
    endforeach()
endmacro()
