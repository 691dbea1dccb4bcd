# What `cmake --install` puts in place, and so what the packages carry:
# the program, and on Linux its desktop entry, AppStream metainfo and icons; on
# Windows the Qt libraries, plugins and QML modules it loads, beside it.
include(GNUInstallDirs)

set(NABRI_HOMEPAGE_URL "https://github.com/morrowfen/nabri" CACHE STRING
    "Project page named by the AppStream metainfo and the packages")

install(TARGETS nabri RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
    set(NABRI_METAINFO ${PROJECT_BINARY_DIR}/generated/${NABRI_APP_ID}.metainfo.xml)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/${NABRI_APP_ID}.metainfo.xml.in ${NABRI_METAINFO} @ONLY)
    set(NABRI_DESKTOP_ENTRY ${PROJECT_SOURCE_DIR}/packaging/linux/${NABRI_APP_ID}.desktop)
    install(FILES ${NABRI_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${NABRI_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsDeploy.cmake)
endif()
