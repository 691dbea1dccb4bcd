# The Windows lane's Qt: a prebuilt Qt 6 for MinGW-w64, kept as an archive
# outside the tree and unpacked into the build tree at configure time. It is
# unpacked again only when the archive's checksum changes, so a reconfigure
# costs one hash of the archive. Host tools (moc, rcc, qmlcachegen, qsb) come
# from the host's Qt of the same version through QT_HOST_PATH.

set(_nabri_default_archive ${PROJECT_SOURCE_DIR}/../shared/windows-qt/qt6-win-6.4.2-mingw-x86_64.tar.xz)
if(DEFINED ENV{NABRI_WINDOWS_QT_ARCHIVE})
    set(_nabri_default_archive $ENV{NABRI_WINDOWS_QT_ARCHIVE})
endif()
set(NABRI_WINDOWS_QT_ARCHIVE ${_nabri_default_archive} CACHE FILEPATH
    "Archive of Qt 6 built for Windows with MinGW-w64 (unpacks to qt6-win/)")
set(NABRI_WINDOWS_QT_DIR ${CMAKE_BINARY_DIR}/qt6-win CACHE PATH
    "Where the Windows Qt archive is unpacked")

if(NOT QT_HOST_PATH OR NOT QT_HOST_PATH_CMAKE_DIR)
    message(FATAL_ERROR "The Windows build of the window needs the host's Qt tools: "
        "set QT_HOST_PATH and QT_HOST_PATH_CMAKE_DIR (the windows-lane preset does)")
endif()

get_filename_component(_nabri_archive ${NABRI_WINDOWS_QT_ARCHIVE} ABSOLUTE)
if(NOT EXISTS ${_nabri_archive})
    message(FATAL_ERROR "Windows Qt archive not found: ${_nabri_archive}\n"
        "Set NABRI_WINDOWS_QT_ARCHIVE (cache or environment variable) to "
        "qt6-win-6.4.2-mingw-x86_64.tar.xz, or configure with -DNABRI_BUILD_UI=OFF "
        "to cross-build only the toolkit-free layers.")
endif()

# The archive is pinned: a different file is refused rather than built against.
# Another Qt build is taken on purpose by setting NABRI_WINDOWS_QT_SHA256 to its sum.
set(NABRI_WINDOWS_QT_SHA256 95089d7921ce41c45a541a86046ea74c9ecaea324198a37354d8993a2eeb92b1 CACHE STRING
    "SHA-256 of the Windows Qt archive")
file(SHA256 ${_nabri_archive} _nabri_sum)
if(NOT _nabri_sum STREQUAL NABRI_WINDOWS_QT_SHA256)
    message(FATAL_ERROR "${_nabri_archive} has SHA-256 ${_nabri_sum}, not the pinned ${NABRI_WINDOWS_QT_SHA256}")
endif()
set(_nabri_stamp ${NABRI_WINDOWS_QT_DIR}.stamp)
set(_nabri_unpacked "")
if(EXISTS ${_nabri_stamp})
    file(READ ${_nabri_stamp} _nabri_unpacked)
endif()
if(NOT _nabri_unpacked STREQUAL _nabri_sum OR NOT EXISTS ${NABRI_WINDOWS_QT_DIR}/lib/cmake/Qt6/Qt6Config.cmake)
    message(STATUS "Unpacking ${_nabri_archive}")
    # Unpacked beside the target and moved in whole, so an interrupted
    # unpack never passes for a complete one.
    set(_nabri_scratch ${NABRI_WINDOWS_QT_DIR}.unpacking)
    file(REMOVE_RECURSE ${_nabri_scratch} ${_nabri_stamp})
    file(ARCHIVE_EXTRACT INPUT ${_nabri_archive} DESTINATION ${_nabri_scratch})
    if(NOT EXISTS ${_nabri_scratch}/qt6-win/lib/cmake/Qt6/Qt6Config.cmake)
        message(FATAL_ERROR "${_nabri_archive} holds no qt6-win/lib/cmake/Qt6")
    endif()
    file(REMOVE_RECURSE ${NABRI_WINDOWS_QT_DIR})
    file(RENAME ${_nabri_scratch}/qt6-win ${NABRI_WINDOWS_QT_DIR})
    file(REMOVE_RECURSE ${_nabri_scratch})
    file(WRITE ${_nabri_stamp} ${_nabri_sum})
endif()

# As Qt's own toolchain file does: the Qt prefix is a find root, and its
# lib/cmake a prefix below that root (a prefix equal to a root is rerooted
# into an invalid path).
list(PREPEND CMAKE_FIND_ROOT_PATH ${NABRI_WINDOWS_QT_DIR})
list(PREPEND CMAKE_PREFIX_PATH ${NABRI_WINDOWS_QT_DIR}/lib/cmake)

