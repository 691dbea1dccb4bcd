# Cross builds: toml++, Boost and xxHash are used header-only from the host's
# /usr/include, but adding /usr/include itself to the search path would let
# host C library headers shadow MinGW's. So a directory of this build holds
# only links to toml++/, boost/ and xxhash.h, and header-only imported targets point at
# it (Debian's own package files would name the host's shared libraries).

set(NABRI_HOST_INCLUDE_DIR /usr/include CACHE PATH "Directory that contains the host's toml++/ and boost/ headers")
if(NOT EXISTS ${NABRI_HOST_INCLUDE_DIR}/toml++/toml.h)
    message(FATAL_ERROR "${NABRI_HOST_INCLUDE_DIR}/toml++/toml.h not found (install libtomlplusplus-dev)")
endif()
if(NOT EXISTS ${NABRI_HOST_INCLUDE_DIR}/boost/version.hpp)
    message(FATAL_ERROR "${NABRI_HOST_INCLUDE_DIR}/boost/version.hpp not found (install libboost1.81-dev)")
endif()
if(NOT EXISTS ${NABRI_HOST_INCLUDE_DIR}/xxhash.h)
    message(FATAL_ERROR "${NABRI_HOST_INCLUDE_DIR}/xxhash.h not found (install libxxhash-dev)")
endif()
set(_nabri_headers ${CMAKE_BINARY_DIR}/header-only-libs)
file(MAKE_DIRECTORY ${_nabri_headers})
file(CREATE_LINK ${NABRI_HOST_INCLUDE_DIR}/toml++ ${_nabri_headers}/toml++ SYMBOLIC)
file(CREATE_LINK ${NABRI_HOST_INCLUDE_DIR}/boost ${_nabri_headers}/boost SYMBOLIC)
file(CREATE_LINK ${NABRI_HOST_INCLUDE_DIR}/xxhash.h ${_nabri_headers}/xxhash.h SYMBOLIC)

# Header-only imported targets over that directory, under the names the
# packages' own CMake files give them, with the versions the build needs.
file(STRINGS ${NABRI_HOST_INCLUDE_DIR}/toml++/impl/version.h _nabri_line REGEX "^#define TOML_LIB_MAJOR ")
string(REGEX REPLACE ".* ([0-9]+).*" "\\1" _nabri_number "${_nabri_line}")
if(NOT _nabri_number EQUAL 3)
    message(FATAL_ERROR "toml++ 3 is needed; ${NABRI_HOST_INCLUDE_DIR}/toml++ is version ${_nabri_number}")
endif()
file(STRINGS ${NABRI_HOST_INCLUDE_DIR}/boost/version.hpp _nabri_line REGEX "^#define BOOST_VERSION ")
string(REGEX REPLACE ".* ([0-9]+).*" "\\1" _nabri_number "${_nabri_line}")
if(_nabri_number LESS 108100 OR _nabri_number GREATER_EQUAL 200000)
    message(FATAL_ERROR "Boost 1.81 or a later 1.x is needed; ${NABRI_HOST_INCLUDE_DIR}/boost is ${_nabri_number}")
endif()
foreach(_nabri_target tomlplusplus::tomlplusplus Boost::headers xxHash::headers)
    add_library(${_nabri_target} INTERFACE IMPORTED)
    set_target_properties(${_nabri_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_nabri_headers})
endforeach()
