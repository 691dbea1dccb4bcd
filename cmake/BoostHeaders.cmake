# Boost, used header-only (Boost.JSON's event parser, Boost.Uuid): the target
# nabri_boost_headers. A cross build cannot take the host's whole include
# directory, so it gets a directory holding only boost/.

set(NABRI_BOOST_INCLUDE_DIR "/usr/include" CACHE PATH "Directory that contains boost/ (Boost 1.81 headers)")
if(CMAKE_CROSSCOMPILING)
    set(_nabri_boost_only ${CMAKE_BINARY_DIR}/boost-headers)
    file(MAKE_DIRECTORY ${_nabri_boost_only})
    file(CREATE_LINK ${NABRI_BOOST_INCLUDE_DIR}/boost ${_nabri_boost_only}/boost SYMBOLIC)
    set(_nabri_boost_include ${_nabri_boost_only})
else()
    find_package(Boost 1.81 REQUIRED CONFIG)
    set(_nabri_boost_include ${Boost_INCLUDE_DIRS})
endif()

add_library(nabri_boost_headers INTERFACE)
target_include_directories(nabri_boost_headers SYSTEM INTERFACE ${_nabri_boost_include})
# Nothing is linked by name behind the build's back (MSVC's auto-linking).
target_compile_definitions(nabri_boost_headers INTERFACE BOOST_ALL_NO_LIB)
