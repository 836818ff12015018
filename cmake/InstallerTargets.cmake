# Helpers shared by the folders' CMakeLists.
#
# installer_library(<target> [LIBS <libs...>])
#   A static library of every .cpp/.h in the calling folder. Files ending in _win.cpp are
#   built on Windows only, files ending in _unix.cpp everywhere else; main.cpp is never part
#   of a library. Sub-folders are not globbed (platform/win32 has a build of its own).
function(installer_library target)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_unix\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# installer_tests(LIBS <libs...>)
#   One Qt Test executable per tst_*.cpp in the calling folder, registered with CTest and run
#   on the offscreen platform with a private HOME and XDG folders under the build tree.
function(installer_tests)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(source ${tests})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt5::Test)
        target_compile_definitions(${name} PRIVATE
            TESTS_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
            TESTS_BINARY_DIR="${CMAKE_BINARY_DIR}/tests")
        add_test(NAME ${name} COMMAND ${name})
        set(home ${CMAKE_BINARY_DIR}/tests/home/${name})
        set_tests_properties(${name} PROPERTIES
            TIMEOUT 300
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/runtime")
        file(MAKE_DIRECTORY ${home}/.config ${home}/.local/share ${home}/.cache ${home}/runtime)
        file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endforeach()
endfunction()
