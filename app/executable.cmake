# The runnable installer in ${INSTALLER_RUN_DIR}: the executable, the style pack
# resources/styles/installer.brc, the translations resources/translations/*.qm and a sample
# settings.ini. `cmake --install` lays out the same directory under the prefix.

add_executable(installer ${CMAKE_SOURCE_DIR}/app/main.cpp)
target_link_libraries(installer PRIVATE installer_app installer_warnings)
set_target_properties(installer PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${INSTALLER_RUN_DIR}
    WIN32_EXECUTABLE ON)

# On Windows: the icon, the version record and the manifest, compiled into the executable. A
# publisher names the product and itself in the record (Explorer's Properties and the task
# bar show them, as does Windows' prompt for a file from the Internet); the test reads them back
# from the Windows build's cache.
set(INSTALLER_PRODUCT_NAME "Installer" CACHE STRING
    "The product name in the version record of installer.exe")
set(INSTALLER_FILE_DESCRIPTION "Online installer" CACHE STRING
    "The file description in the version record of installer.exe")
set(INSTALLER_COMPANY_NAME "Example Publisher" CACHE STRING
    "The publisher (CompanyName) in the version record of installer.exe")
set(INSTALLER_LEGAL_COPYRIGHT "Copyright (C) Example Publisher" CACHE STRING
    "The copyright notice (LegalCopyright) in the version record of installer.exe")
if(WIN32)
    set(INSTALLER_ICON ${CMAKE_SOURCE_DIR}/resources/styles/style/installer.ico)
    set(INSTALLER_MANIFEST ${CMAKE_SOURCE_DIR}/app/installer.manifest)
    # A double quote inside a string of a resource script is written twice.
    string(REPLACE "\"" "\"\"" INSTALLER_COMPANY_NAME_RC "${INSTALLER_COMPANY_NAME}")
    string(REPLACE "\"" "\"\"" INSTALLER_LEGAL_COPYRIGHT_RC "${INSTALLER_LEGAL_COPYRIGHT}")
    configure_file(${CMAKE_SOURCE_DIR}/app/installer.rc.in ${CMAKE_BINARY_DIR}/app/installer.rc
        @ONLY)
    target_sources(installer PRIVATE ${CMAKE_BINARY_DIR}/app/installer.rc)
    # windres does not see through the .rc into the files it names.
    set_source_files_properties(${CMAKE_BINARY_DIR}/app/installer.rc PROPERTIES
        OBJECT_DEPENDS "${INSTALLER_ICON};${INSTALLER_MANIFEST}")
endif()

# The style pack: style sheets, pictures and the icon in one binary resource file.
set(INSTALLER_STYLE_SOURCE ${CMAKE_SOURCE_DIR}/resources/styles)
set(INSTALLER_STYLE_PACK ${INSTALLER_RUN_DIR}/resources/styles/installer.brc)
file(GLOB_RECURSE style_files CONFIGURE_DEPENDS
    ${INSTALLER_STYLE_SOURCE}/qss/* ${INSTALLER_STYLE_SOURCE}/style/*)
add_custom_command(OUTPUT ${INSTALLER_STYLE_PACK}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INSTALLER_RUN_DIR}/resources/styles
    COMMAND Qt::rcc --binary ${INSTALLER_STYLE_SOURCE}/installer.qrc -o ${INSTALLER_STYLE_PACK}
    DEPENDS ${INSTALLER_STYLE_SOURCE}/installer.qrc ${style_files}
    WORKING_DIRECTORY ${INSTALLER_STYLE_SOURCE}
    COMMENT "Compiling the style pack"
    VERBATIM)
add_custom_target(installer_styles ALL DEPENDS ${INSTALLER_STYLE_PACK})

# Translations. The loader looks for <base name>.<locale>.qm, so lrelease's
# installer_zh_CN.qm is laid out as installer.zh_CN.qm.
set(INSTALLER_TS_FILES ${CMAKE_SOURCE_DIR}/resources/translations/installer_zh_CN.ts)
set_source_files_properties(${INSTALLER_TS_FILES} PROPERTIES
    OUTPUT_LOCATION ${CMAKE_BINARY_DIR}/translations)
# Copies a compiled translation into the runnable directory under the name the loader looks
# for (<base>.<locale>.qm) and adds it to INSTALLER_QM_FILES.
function(installer_ship_translation qm name)
    set(target ${INSTALLER_RUN_DIR}/resources/translations/${name}.qm)
    add_custom_command(OUTPUT ${target}
        COMMAND ${CMAKE_COMMAND} -E copy ${qm} ${target}
        DEPENDS ${qm}
        VERBATIM)
    set(INSTALLER_QM_FILES ${INSTALLER_QM_FILES} ${target} PARENT_SCOPE)
endfunction()

qt_add_translation(installer_qm_files ${INSTALLER_TS_FILES})
set(INSTALLER_QM_FILES)
foreach(qm ${installer_qm_files})
    get_filename_component(name ${qm} NAME_WE)
    string(REGEX REPLACE "^([^_]+)_(.+)$" "\\1.\\2" name ${name})
    installer_ship_translation(${qm} ${name})
endforeach()
# Qt's own texts (the directory chooser, network errors) in Chinese too, when the build
# machine has them (Debian: qttranslations5-l10n).
get_target_property(qmake_program Qt::qmake IMPORTED_LOCATION)
execute_process(COMMAND ${qmake_program} -query QT_INSTALL_TRANSLATIONS
    OUTPUT_VARIABLE qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(locale zh_CN)
    set(qt_qm ${qt_translations}/qtbase_${locale}.qm)
    if(EXISTS ${qt_qm})
        installer_ship_translation(${qt_qm} qtbase.${locale})
    else()
        message(STATUS "No ${qt_qm}: Qt's own texts stay in English")
    endif()
endforeach()
add_custom_target(installer_translations ALL DEPENDS ${INSTALLER_QM_FILES})

# Brings the translation sources up to date with the texts in the code.
set(INSTALLER_TRANSLATED_DIRS app config ui wizard install singleapplication platform)
add_custom_target(update_translations
    COMMAND Qt::lupdate -silent -locations none -no-obsolete -I ${CMAKE_SOURCE_DIR}
        ${INSTALLER_TRANSLATED_DIRS}
        -ts ${INSTALLER_TS_FILES}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Updating the translation sources"
    VERBATIM)

set(INSTALLER_SAMPLE_SETTINGS ${INSTALLER_RUN_DIR}/settings.ini)
add_custom_command(OUTPUT ${INSTALLER_SAMPLE_SETTINGS}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/settings.ini
        ${INSTALLER_SAMPLE_SETTINGS}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/settings.ini
    VERBATIM)
add_custom_target(installer_settings ALL DEPENDS ${INSTALLER_SAMPLE_SETTINGS})
add_dependencies(installer installer_styles installer_translations installer_settings)

install(TARGETS installer RUNTIME DESTINATION .)
install(FILES ${INSTALLER_STYLE_PACK} DESTINATION resources/styles)
install(FILES ${INSTALLER_QM_FILES} DESTINATION resources/translations)
install(FILES ${CMAKE_SOURCE_DIR}/resources/settings.ini DESTINATION .)

# The picture drawing program behind tools/drawpictures.sh; not part of the normal build.
add_executable(drawpictures EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/drawpictures.cpp)
target_link_libraries(drawpictures PRIVATE Qt::Gui installer_warnings)
set_target_properties(drawpictures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

if(WIN32)
    # The smallest Qt window, linked like installer.exe: what bench/run starts under Wine beside
    # the installer to tell Qt's own start-up from the installer's. Not part of the normal build.
    add_executable(bench_qtwindow WIN32 EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/wine/qtwindow.cpp)
    target_link_libraries(bench_qtwindow PRIVATE Qt::Widgets)
    set_target_properties(bench_qtwindow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
