cmake_minimum_required(VERSION 3.25)

# The version is written once, in project(): vcpkg.json keeps a field of its
# own, which must match, and no file under src/ or tests/ spells the version
# out (the generated header and the configured .rc carry it instead).
# Usage: cmake -DVERSION=<project version> -DSOURCE_DIR=<source tree> -P check_version.cmake
file(READ "${SOURCE_DIR}/vcpkg.json" manifest)
string(JSON manifest_version GET "${manifest}" version)
if(NOT manifest_version STREQUAL VERSION)
    message(FATAL_ERROR "vcpkg.json has version ${manifest_version}, project() has ${VERSION}")
endif()

string(REPLACE "." "\\." dotted "${VERSION}")
string(REPLACE "." " *, *" commas "${VERSION}")
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*" "${SOURCE_DIR}/tests/*")
set(written "")
foreach(file IN LISTS sources)
    file(STRINGS "${file}" lines REGEX "(^|[^0-9.])(${dotted}|${commas} *, *0)([^0-9]|$)")
    foreach(line IN LISTS lines)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        list(APPEND written "${name}: ${line}")
    endforeach()
endforeach()
if(written)
    list(JOIN written "\n  " written)
    message(FATAL_ERROR "the version is written by hand in:\n  ${written}")
endif()
