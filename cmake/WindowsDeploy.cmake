# Windows: `cmake --install` (and so the ZIP and the installer) puts beside
# nabri.exe everything it loads from Qt. Three ways, the best one available:
#  1. Qt 6.5 and newer: Qt's own deployment script (6.4 has the command but
#     cannot deploy for Windows with it).
#  2. Qt 6.4 on Windows: windeployqt, run from an install(CODE) step.
#  3. Cross builds (no windeployqt runs on the build machine): the platform
#     plugin and the QML modules the program imports (found by Qt's import
#     scanner) are copied from the Qt tree, and the DLLs they and nabri.exe
#     import are found by CMake's GET_RUNTIME_DEPENDENCIES with the target's
#     objdump (deploy_qt_by_hand.cmake.in).

if(COMMAND qt_generate_deploy_qml_app_script AND Qt6_VERSION VERSION_GREATER_EQUAL 6.5 AND NOT CMAKE_CROSSCOMPILING)
    qt_generate_deploy_qml_app_script(
        TARGET nabri
        OUTPUT_SCRIPT nabri_deploy_script
        NO_UNSUPPORTED_PLATFORM_ERROR
        NO_TRANSLATIONS
    )
    install(SCRIPT ${nabri_deploy_script})
    return()
endif()

set(nabri_qt_bin ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})

if(CMAKE_HOST_WIN32)
    find_program(NABRI_WINDEPLOYQT windeployqt HINTS ${nabri_qt_bin} ${QT6_INSTALL_PREFIX}/tools/Qt6/bin
        DOC "Qt's windeployqt, which copies what nabri.exe loads beside it")
endif()
if(NABRI_WINDEPLOYQT)
    install(CODE "
        execute_process(
            COMMAND \"${NABRI_WINDEPLOYQT}\" --qmldir \"${PROJECT_SOURCE_DIR}/src/ui/qml\"
                    --no-translations
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/nabri.exe\"
            COMMAND_ERROR_IS_FATAL ANY)
    ")
    return()
endif()

# 3. By hand. The search path for DLLs: Qt's, libical's (the Windows Qt
# carries it, but another build of it may lie elsewhere), and the compiler's
# runtime (libstdc++, libgcc, winpthread) when it is MinGW's.
set(nabri_dll_dirs ${nabri_qt_bin})
if(NOT TARGET ical)
    find_package(LibIcal CONFIG QUIET)  # found in src/sync, whose targets this directory does not see
endif()
if(TARGET ical)
    foreach(config "" _RELEASE _RELWITHDEBINFO _MINSIZEREL _DEBUG _NOCONFIG)
        get_target_property(nabri_ical_dll ical IMPORTED_LOCATION${config})
        if(nabri_ical_dll)
            get_filename_component(nabri_ical_dir "${nabri_ical_dll}" DIRECTORY)
            list(APPEND nabri_dll_dirs ${nabri_ical_dir})
            break()
        endif()
    endforeach()
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
            get_filename_component(dir "${found}" DIRECTORY)
            list(APPEND nabri_dll_dirs ${dir})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES nabri_dll_dirs)
endif()
# Qt's QML import scanner, a host tool (from QT_HOST_PATH in cross builds),
# names the QML modules to copy.
set(nabri_qmlimportscanner "")
if(TARGET Qt6::qmlimportscanner)
    foreach(config "" _RELEASE _RELWITHDEBINFO _MINSIZEREL _DEBUG _NOCONFIG)
        get_target_property(nabri_qmlimportscanner Qt6::qmlimportscanner IMPORTED_LOCATION${config})
        if(nabri_qmlimportscanner)
            break()
        endif()
    endforeach()
endif()
if(NOT nabri_qmlimportscanner OR NOT EXISTS "${nabri_qmlimportscanner}")
    message(WARNING "No qmlimportscanner: `cmake --install` will not deploy Qt beside nabri.exe")
    return()
endif()
if(NOT CMAKE_OBJDUMP)
    message(WARNING "No objdump for the target: `cmake --install` will not deploy Qt beside nabri.exe")
    return()
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/deploy_qt_by_hand.cmake.in
    ${PROJECT_BINARY_DIR}/generated/deploy_qt_by_hand.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/generated/deploy_qt_by_hand.cmake)
