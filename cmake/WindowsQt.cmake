# The Windows lane's Qt: a prebuilt Qt 6 for MinGW-w64, kept as two archives
# outside the tree and unpacked into the build tree at configure time. They are
# unpacked again only when an archive's checksum changes, so a reconfigure
# costs one hash of each. The second also holds libical, which the sync rules
# read and write iCalendar with. Host tools (moc, rcc, qmlcachegen, qsb) come
# from the host's Qt of the same version through QT_HOST_PATH.

set(_nabri_default_archive ${PROJECT_SOURCE_DIR}/../shared/windows-qt/qt6-win-6.4.2-mingw-x86_64.tar.xz)
if(DEFINED ENV{NABRI_WINDOWS_QT_ARCHIVE})
    set(_nabri_default_archive $ENV{NABRI_WINDOWS_QT_ARCHIVE})
endif()
set(NABRI_WINDOWS_QT_ARCHIVE ${_nabri_default_archive} CACHE FILEPATH
    "Archive of Qt 6 built for Windows with MinGW-w64 (unpacks to qt6-win/)")
set(NABRI_WINDOWS_QT_DIR ${CMAKE_BINARY_DIR}/qt6-win CACHE PATH
    "Where the Windows Qt archive is unpacked")

if(NABRI_BUILD_UI AND (NOT QT_HOST_PATH OR NOT QT_HOST_PATH_CMAKE_DIR))
    message(FATAL_ERROR "The Windows build of the window needs the host's Qt tools: "
        "set QT_HOST_PATH and QT_HOST_PATH_CMAKE_DIR (the windows-lane preset does)")
endif()

# The second archive lays qtbase again over the first, with Widgets, TLS
# through Schannel and libical; qtdeclarative and qtshadertools stay from the first.
set(_nabri_default_overlay ${PROJECT_SOURCE_DIR}/../shared/windows-qt/qt6-win-base-6.4.2-r2-mingw-x86_64.tar.xz)
if(DEFINED ENV{NABRI_WINDOWS_QT_OVERLAY})
    set(_nabri_default_overlay $ENV{NABRI_WINDOWS_QT_OVERLAY})
endif()
set(NABRI_WINDOWS_QT_OVERLAY ${_nabri_default_overlay} CACHE FILEPATH
    "Archive unpacked over the Windows Qt: qtbase with Widgets and TLS, and libical (unpacks to qt6-win/)")

# Both archives are pinned: a different file is refused rather than built against.
# Another build is taken on purpose by setting the matching SHA-256 variable to its sum.
set(NABRI_WINDOWS_QT_SHA256 95089d7921ce41c45a541a86046ea74c9ecaea324198a37354d8993a2eeb92b1 CACHE STRING
    "SHA-256 of the Windows Qt archive")
set(NABRI_WINDOWS_QT_OVERLAY_SHA256 ea8fd9d07566358f7131cb7bd7e5c74b9ad83acb3c60403d4dade4b3dcea3259 CACHE STRING
    "SHA-256 of the archive unpacked over the Windows Qt")
set(_nabri_archives "")
set(_nabri_sums "")
foreach(_nabri_which NABRI_WINDOWS_QT NABRI_WINDOWS_QT_OVERLAY)
    if(_nabri_which STREQUAL "NABRI_WINDOWS_QT")
        set(_nabri_given ${NABRI_WINDOWS_QT_ARCHIVE})
    else()
        set(_nabri_given ${NABRI_WINDOWS_QT_OVERLAY})
    endif()
    get_filename_component(_nabri_archive ${_nabri_given} ABSOLUTE)
    if(NOT EXISTS ${_nabri_archive})
        message(FATAL_ERROR "Windows Qt archive not found: ${_nabri_archive}\n"
            "Set NABRI_WINDOWS_QT_ARCHIVE and NABRI_WINDOWS_QT_OVERLAY (cache or environment variables) to "
            "qt6-win-6.4.2-mingw-x86_64.tar.xz and qt6-win-base-6.4.2-r2-mingw-x86_64.tar.xz "
            "(the toolkit-free layers need them too: the second carries libical).")
    endif()
    file(SHA256 ${_nabri_archive} _nabri_sum)
    if(NOT _nabri_sum STREQUAL ${_nabri_which}_SHA256)
        message(FATAL_ERROR "${_nabri_archive} has SHA-256 ${_nabri_sum}, not the pinned ${${_nabri_which}_SHA256}")
    endif()
    list(APPEND _nabri_archives ${_nabri_archive})
    list(APPEND _nabri_sums ${_nabri_sum})
endforeach()

set(_nabri_stamp ${NABRI_WINDOWS_QT_DIR}.stamp)
set(_nabri_unpacked "")
if(EXISTS ${_nabri_stamp})
    file(READ ${_nabri_stamp} _nabri_unpacked)
endif()
if(NOT _nabri_unpacked STREQUAL "${_nabri_sums}" OR NOT EXISTS ${NABRI_WINDOWS_QT_DIR}/lib/cmake/Qt6/Qt6Config.cmake)
    # Unpacked beside the target and moved in whole, so an interrupted
    # unpack never passes for a complete one.
    set(_nabri_scratch ${NABRI_WINDOWS_QT_DIR}.unpacking)
    file(REMOVE_RECURSE ${_nabri_scratch} ${_nabri_stamp})
    foreach(_nabri_archive IN LISTS _nabri_archives)
        message(STATUS "Unpacking ${_nabri_archive}")
        file(ARCHIVE_EXTRACT INPUT ${_nabri_archive} DESTINATION ${_nabri_scratch})
    endforeach()
    foreach(_nabri_needed lib/cmake/Qt6/Qt6Config.cmake lib/cmake/LibIcal/LibIcalConfig.cmake
                          plugins/tls/qschannelbackend.dll)
        if(NOT EXISTS ${_nabri_scratch}/qt6-win/${_nabri_needed})
            message(FATAL_ERROR "The Windows Qt archives hold no qt6-win/${_nabri_needed}: ${_nabri_archives}")
        endif()
    endforeach()
    file(REMOVE_RECURSE ${NABRI_WINDOWS_QT_DIR})
    file(RENAME ${_nabri_scratch}/qt6-win ${NABRI_WINDOWS_QT_DIR})
    file(REMOVE_RECURSE ${_nabri_scratch})
    file(WRITE ${_nabri_stamp} "${_nabri_sums}")
endif()

# As Qt's own toolchain file does: the Qt prefix is a find root, and its
# lib/cmake a prefix below that root (a prefix equal to a root is rerooted
# into an invalid path).
list(PREPEND CMAKE_FIND_ROOT_PATH ${NABRI_WINDOWS_QT_DIR})
list(PREPEND CMAKE_PREFIX_PATH ${NABRI_WINDOWS_QT_DIR}/lib/cmake)

