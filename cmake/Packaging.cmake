# Packages built by CPack from the install rules (cmake/Install.cmake):
#   Linux:   `cpack -G DEB` -> nabri_<version>_<arch>.deb
#   Windows: `cpack -G NSIS` and `cpack -G ZIP` -> Nabri-<version>-win64.exe / .zip
# Run cpack in a build tree, best a release one (`cmake --preset release`).

set(CPACK_PACKAGE_NAME nabri)
set(CPACK_PACKAGE_VENDOR morrowfen)
set(CPACK_PACKAGE_CONTACT "morrowfen")
set(CPACK_PACKAGE_HOMEPAGE_URL "${NABRI_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "to-do list whose tasks come back on their schedule")
set(CPACK_PACKAGE_DESCRIPTION
    "Nabri (Nabri待办清单) is a to-do list in one small window, with its interface in Simplified Chinese. Tasks can be ticked off, edited in place, moved and filtered; every task repeats on a schedule and comes back unticked on the first start on a later day when it is due.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Nabri)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Nabri)
set(CPACK_STRIP_FILES TRUE)
# Values reach CPack as written here (the NSIS commands below hold backslashes).
set(CPACK_VERBATIM_VARIABLES TRUE)
# The Windows packages carry the product's name, as Windows users see it, not
# the Unix command's. (The Windows lane's installer test, in the host build,
# looks for them by this name.)
set(NABRI_WINDOWS_PACKAGE_NAME "Nabri-${PROJECT_VERSION}-win64")
if(WIN32)
    set(CPACK_GENERATOR ZIP NSIS)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_PACKAGE_FILE_NAME ${NABRI_WINDOWS_PACKAGE_NAME})
    else()
        set(CPACK_PACKAGE_FILE_NAME "Nabri-${PROJECT_VERSION}-win32")
    endif()
else()
    set(CPACK_GENERATOR DEB)
endif()

# Debian package. Libraries come from dpkg-shlibdeps; the QML modules that the
# program loads at run time are no linked libraries, so they are listed here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's QML module packages do not depend on one another, so the list holds
# the modules imported, those they import, and the Basic style's own imports
# (Templates, Controls.impl); the package test checks it against a real start.
set(NABRI_DEBIAN_QML_PACKAGES
    qml6-module-qtqml
    qml6-module-qtqml-models
    qml6-module-qtqml-workerscript
    qml6-module-qtquick
    qml6-module-qtquick-controls
    qml6-module-qtquick-layouts
    qml6-module-qtquick-templates
)
list(JOIN NABRI_DEBIAN_QML_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The Chinese texts and the 🎉 come from the system's fonts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji, qt6-wayland")

# Windows: a ZIP of the deployed tree, and an installer with a Start-menu entry.
set(CPACK_NSIS_PACKAGE_NAME "Nabri待办清单")
set(CPACK_NSIS_DISPLAY_NAME "Nabri待办清单")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/nabri.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/nabri.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\nabri.exe")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${CMAKE_INSTALL_BINDIR})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The installer is a Unicode program, so that "Nabri待办清单" reaches the
# Start menu and Settings -> Apps whole (NSIS makes ANSI installers unless
# told). Where NSIS has the 64-bit stubs (Debian's does; the release from
# nsis.sourceforge.io has only 32-bit ones), it is a 64-bit program for the
# 64-bit program: it sees the 64-bit Program Files and registry without
# redirection, and it runs where only 64-bit programs can (the Wine of the
# Windows lane). The template puts CPACK_NSIS_DEFINES at the head of the
# script, before anything is compressed, where `Unicode` and `Target` must be.
set(CPACK_NSIS_DEFINES "Unicode true")
# The test lane's installer (a debug build) only has to install right: the
# quick compressor, not the small one a release ships with.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(CPACK_NSIS_COMPRESSOR zlib)
endif()
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    find_program(NABRI_MAKENSIS makensis PATH_SUFFIXES NSIS NSIS/Bin
        DOC "NSIS's compiler, which CPack's NSIS generator runs")
    if(NABRI_MAKENSIS)
        get_filename_component(nsis_dir ${NABRI_MAKENSIS} DIRECTORY)
        find_file(NABRI_NSIS_AMD64_STUB lzma-amd64-unicode
            PATHS ${nsis_dir}/Stubs ${nsis_dir}/../Stubs ${nsis_dir}/../share/nsis/Stubs
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            DOC "NSIS's 64-bit installer stub; when found, the installer is a 64-bit program")
        if(NABRI_NSIS_AMD64_STUB)
            set(CPACK_NSIS_DEFINES "Target amd64-unicode")
        endif()
    endif()
endif()
# Nabri creates image\ and sound\ in its working folder, and the installation
# folder (Program Files) is not writable for it. So the Start-menu entry starts
# it in the roaming morrowfen\Nabri folder of the user who installs, which the
# installer creates; the entry goes into that user's own Start menu, since no
# other user could write to that folder. The template's shell context (all
# users for an administrator) is put back afterwards.
set(CPACK_NSIS_CREATE_ICONS_EXTRA [=[
  SetShellVarContext current
  CreateDirectory "$APPDATA\morrowfen\Nabri"
  CreateDirectory "$SMPROGRAMS\$STARTMENU_FOLDER"
  SetOutPath "$APPDATA\morrowfen\Nabri"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Nabri待办清单.lnk" "$INSTDIR\bin\nabri.exe"
  SetOutPath "$INSTDIR"
  StrCmp $SV_ALLUSERS "AllUsers" 0 +2
    SetShellVarContext all
]=])
# The uninstaller's context is all users for an administrator (as in its
# un.onInit); the entry is removed from the current user's Start menu.
set(CPACK_NSIS_DELETE_ICONS_EXTRA [=[
  SetShellVarContext current
  Delete "$SMPROGRAMS\$MUI_TEMP\Nabri待办清单.lnk"
  RMDir "$SMPROGRAMS\$MUI_TEMP"
  UserInfo::GetAccountType
  Pop $0
  StrCmp $0 "Admin" 0 +2
    SetShellVarContext all
  StrCmp $0 "Power" 0 +2
    SetShellVarContext all
]=])
# Starting with the computer is the program's own value under the user's Run
# key (and Task Manager's switch for it): the uninstaller takes both away,
# so log-on does not look for a program that is gone.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Nabri"
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run" "Nabri"
]=])

include(CPack)
