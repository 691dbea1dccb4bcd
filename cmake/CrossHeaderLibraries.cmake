# Cross builds: toml++ is used header-only from the host's /usr/include, but
# adding /usr/include itself to the search path would let host C library
# headers shadow MinGW's. So a directory of this build holds only a link to
# toml++/, and a small package file in CMake's redirect directory makes
# find_package(tomlplusplus) resolve to a header-only target over it (Debian's
# own package file names the host's shared library).

set(NABRI_HOST_INCLUDE_DIR /usr/include CACHE PATH "Directory that contains the host's toml++/ headers")
if(NOT EXISTS ${NABRI_HOST_INCLUDE_DIR}/toml++/toml.h)
    message(FATAL_ERROR "${NABRI_HOST_INCLUDE_DIR}/toml++/toml.h not found (install libtomlplusplus-dev)")
endif()
set(_nabri_headers ${CMAKE_BINARY_DIR}/header-only-libs)
file(MAKE_DIRECTORY ${_nabri_headers})
file(CREATE_LINK ${NABRI_HOST_INCLUDE_DIR}/toml++ ${_nabri_headers}/toml++ SYMBOLIC)

set(_nabri_version "")
foreach(part MAJOR MINOR PATCH)
    file(STRINGS ${NABRI_HOST_INCLUDE_DIR}/toml++/impl/version.h _nabri_line REGEX "^#define TOML_LIB_${part} ")
    string(REGEX REPLACE ".* ([0-9]+).*" "\\1" _nabri_number "${_nabri_line}")
    list(APPEND _nabri_version ${_nabri_number})
endforeach()
list(GET _nabri_version 0 _nabri_major)
list(JOIN _nabri_version . _nabri_version)

file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/tomlplusplusConfig.cmake "
if(NOT TARGET tomlplusplus::tomlplusplus)
    add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
    set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES \"${_nabri_headers}\")
endif()
")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/tomlplusplusConfigVersion.cmake "
set(PACKAGE_VERSION ${_nabri_version})
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION OR NOT PACKAGE_FIND_VERSION_MAJOR EQUAL ${_nabri_major})
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
    if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
        set(PACKAGE_VERSION_EXACT TRUE)
    endif()
endif()
")
