# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads: the framework needs std::thread).
# VESKARO_WINDOWS_DEPS names the folder where the Windows builds of libpng, libjpeg and GoogleTest are installed.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set (CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set (CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers come only from the Windows sysroot and our own builds; programs from the build machine.
set (CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESKARO_WINDOWS_DEPS)

if (VESKARO_WINDOWS_DEPS)
    list (APPEND CMAKE_FIND_ROOT_PATH "${VESKARO_WINDOWS_DEPS}")
endif()

set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without -static the DLL would need libwinpthread-1.dll, libstdc++ and zlib1.dll beside it.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set (ZLIB_USE_STATIC_LIBS ON)

set (CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
