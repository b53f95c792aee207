# Cross build for 64-bit Windows with MinGW-w64 from a Linux host:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The "posix" compilers carry the threading model std::thread needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BW_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BW_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross sysroot only; tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${BW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
