# Cross builds: toml++ and Boost are used header-only from the host's
# /usr/include, but adding /usr/include itself to the search path would let
# host C library headers shadow MinGW's. So a directory of this build holds
# only links to toml++/ and boost/, and small package files in CMake's
# redirect directory make find_package(tomlplusplus) and find_package(Boost)
# resolve to header-only imported targets over it (Debian's own package files
# name the host's shared libraries).

set(NABRI_HOST_INCLUDE_DIR /usr/include CACHE PATH "Directory that contains the host's toml++/ and boost/ headers")
if(NOT EXISTS ${NABRI_HOST_INCLUDE_DIR}/toml++/toml.h)
    message(FATAL_ERROR "${NABRI_HOST_INCLUDE_DIR}/toml++/toml.h not found (install libtomlplusplus-dev)")
endif()
if(NOT EXISTS ${NABRI_HOST_INCLUDE_DIR}/boost/version.hpp)
    message(FATAL_ERROR "${NABRI_HOST_INCLUDE_DIR}/boost/version.hpp not found (install libboost1.81-dev)")
endif()
set(_nabri_headers ${CMAKE_BINARY_DIR}/header-only-libs)
file(MAKE_DIRECTORY ${_nabri_headers})
file(CREATE_LINK ${NABRI_HOST_INCLUDE_DIR}/toml++ ${_nabri_headers}/toml++ SYMBOLIC)
file(CREATE_LINK ${NABRI_HOST_INCLUDE_DIR}/boost ${_nabri_headers}/boost SYMBOLIC)

# Writes <package>Config.cmake (one header-only imported target) and its
# version file, which accepts the same major version, this one or older.
function(_nabri_header_only_package package target version)
    string(REGEX MATCH "^[0-9]+" major "${version}")
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${package}Config.cmake "
if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES \"${_nabri_headers}\")
endif()
")
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${package}ConfigVersion.cmake "
set(PACKAGE_VERSION ${version})
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION OR NOT PACKAGE_FIND_VERSION_MAJOR EQUAL ${major})
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
    if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
        set(PACKAGE_VERSION_EXACT TRUE)
    endif()
endif()
")
endfunction()

set(_nabri_version "")
foreach(part MAJOR MINOR PATCH)
    file(STRINGS ${NABRI_HOST_INCLUDE_DIR}/toml++/impl/version.h _nabri_line REGEX "^#define TOML_LIB_${part} ")
    string(REGEX REPLACE ".* ([0-9]+).*" "\\1" _nabri_number "${_nabri_line}")
    list(APPEND _nabri_version ${_nabri_number})
endforeach()
list(JOIN _nabri_version . _nabri_version)
_nabri_header_only_package(tomlplusplus tomlplusplus::tomlplusplus ${_nabri_version})

file(STRINGS ${NABRI_HOST_INCLUDE_DIR}/boost/version.hpp _nabri_line REGEX "^#define BOOST_VERSION ")
string(REGEX REPLACE ".* ([0-9]+).*" "\\1" _nabri_number "${_nabri_line}")
math(EXPR _nabri_major "${_nabri_number} / 100000")
math(EXPR _nabri_minor "${_nabri_number} / 100 % 1000")
math(EXPR _nabri_patch "${_nabri_number} % 100")
_nabri_header_only_package(Boost Boost::headers ${_nabri_major}.${_nabri_minor}.${_nabri_patch})
