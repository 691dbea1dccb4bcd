# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread
# model, so std::thread and std::mutex work). Programs link MinGW's runtime
# as DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1), as the Qt DLLs do:
# one C++ runtime per process.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NABRI_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NABRI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NABRI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NABRI_MINGW_TRIPLE}-windres)
# LLVM's archiver where it is installed: binutils' ar and ranlib spend 8 s
# each on an -O0 library full of COMDAT sections, llvm-ar a tenth of a second.
find_program(NABRI_LLVM_AR NAMES llvm-ar-14 llvm-ar)
find_program(NABRI_LLVM_RANLIB NAMES llvm-ranlib-14 llvm-ranlib)
if(NABRI_LLVM_AR AND NABRI_LLVM_RANLIB)
    set(CMAKE_AR ${NABRI_LLVM_AR} CACHE FILEPATH "")
    set(CMAKE_RANLIB ${NABRI_LLVM_RANLIB} CACHE FILEPATH "")
else()
    set(CMAKE_AR ${NABRI_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
    set(CMAKE_RANLIB ${NABRI_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
endif()

# Look for libraries and headers only in the MinGW sysroot, never among the
# host's; programs (code generators) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NABRI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)


# Link with LLVM's lld where it is installed: GNU ld spends 20–50 s on each
# test program, lld well under a second. GCC reaches it through the collect2
# stand-in in mingw-lld/.
find_program(NABRI_LLD ld.lld)
if(NABRI_LLD)
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -B${CMAKE_CURRENT_LIST_DIR}/mingw-lld/")
    endforeach()
endif()
