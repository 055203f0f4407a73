# Cross-builds for 64-bit Windows with MinGW-w64 (posix threads). ORVO_WINDOWS_DEPS names the
# prefix that holds the static nettle, libpng and GoogleTest built for it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVO_MINGW_TRIPLE}-windres)

# Try-compiles see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVO_WINDOWS_DEPS)

# Headers and libraries come from the MinGW tree and the prefix only, never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVO_MINGW_TRIPLE})
if(ORVO_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORVO_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${ORVO_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${ORVO_WINDOWS_DEPS}/lib/pkgconfig)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A program that imports only system DLLs: the compiler's runtime goes in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)
