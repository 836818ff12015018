# Windows: the system DLLs that are not KnownDLLs are delay-loaded. Windows looks for a DLL that
# an executable imports in the executable's own folder first (a Downloads folder, where anyone
# may have put a VERSION.dll), unless the DLL is one of the KnownDLLs. A delay-loaded DLL is
# loaded at its first call instead, through LoadLibrary, after main() has restricted the search
# to System32 (SetDefaultDllDirectories).
#
# For each DLL below a delay-import library lib<name>.a is made at configure time from the
# MinGW import library of the same name (dlltool --output-delaylib), into a folder that is put
# before the toolchain's folders: both the libraries that Qt's CMake files look up with
# find_library and the plain names of this project's own targets (-l<name>) find it first.
# Include before find_package(Qt5).
set(INSTALLER_DELAY_LOADED_DLLS
    bcrypt crypt32 dnsapi dwmapi iphlpapi mpr ncrypt netapi32 rstrtmgr secur32 userenv uxtheme
    version winmm wtsapi32 d3d11 dxgi winspool
    CACHE STRING "The system DLLs (import library names) that Windows builds delay-load")

set(INSTALLER_DELAY_LOAD_ROOT ${CMAKE_BINARY_DIR}/delayload)
get_filename_component(_mingw_bin "${CMAKE_CXX_COMPILER}" DIRECTORY)
string(REGEX REPLACE "-g\\+\\+(-posix)?$" "" _mingw_prefix "${CMAKE_CXX_COMPILER}")
find_program(INSTALLER_DLLTOOL NAMES ${_mingw_prefix}-dlltool x86_64-w64-mingw32-dlltool
    HINTS ${_mingw_bin} REQUIRED)
find_program(INSTALLER_NM NAMES ${_mingw_prefix}-nm x86_64-w64-mingw32-nm
    HINTS ${_mingw_bin} REQUIRED)
file(MAKE_DIRECTORY ${INSTALLER_DELAY_LOAD_ROOT}/lib)

foreach(_name ${INSTALLER_DELAY_LOADED_DLLS})
    # The import library itself: the same search as the compiler's own.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${_name}.a
        OUTPUT_VARIABLE _import OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_import}" OR NOT EXISTS "${_import}")
        message(FATAL_ERROR "No import library lib${_name}.a to delay-load ${_name} from")
    endif()
    set(_delaylib ${INSTALLER_DELAY_LOAD_ROOT}/lib/lib${_name}.a)
    if(EXISTS ${_delaylib} AND NOT ${_import} IS_NEWER_THAN ${_delaylib})
        continue()
    endif()
    # Every function the import library names, under the DLL's own file name.
    execute_process(COMMAND ${INSTALLER_NM} ${_import}
        OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@?$]+" _exports "${_symbols}")
    list(TRANSFORM _exports REPLACE "^I __imp_" "")
    list(REMOVE_DUPLICATES _exports)
    if(_name STREQUAL "winspool")
        set(_dll WINSPOOL.DRV)
    else()
        string(TOUPPER ${_name}.dll _dll)
    endif()
    list(JOIN _exports "\n" _lines)
    set(_def ${INSTALLER_DELAY_LOAD_ROOT}/${_name}.def)
    file(WRITE ${_def} "LIBRARY ${_dll}\nEXPORTS\n${_lines}\n")
    execute_process(COMMAND ${INSTALLER_DLLTOOL} --input-def ${_def} --dllname ${_dll}
            --output-delaylib ${_delaylib}.new
        COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${_delaylib}.new ${_delaylib})
endforeach()

# Found before the toolchain's folders: by find_library (a root and a prefix of its own, the
# first ones), and by the linker for -l<name>.
list(PREPEND CMAKE_FIND_ROOT_PATH ${INSTALLER_DELAY_LOAD_ROOT})
list(PREPEND CMAKE_PREFIX_PATH ${INSTALLER_DELAY_LOAD_ROOT})
add_link_options(-L${INSTALLER_DELAY_LOAD_ROOT}/lib)
