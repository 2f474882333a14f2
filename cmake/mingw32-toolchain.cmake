# 32-bit Windows with Debian's i686-w64-mingw32 cross compilers. The posix
# thread-model variants are used because GoogleTest needs std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(WF_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${WF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${WF_MINGW_PREFIX}-windres)
set(CMAKE_AR ${WF_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${WF_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

# Doubles are IEEE doubles: SSE2 arithmetic, never the x87's wider
# intermediates (the job's coordinates depend on double rounding).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${WF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every Windows binary carries its own libgcc, libstdc++ and winpthread, so
# nothing but Windows system DLLs is imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs can be run through Wine.
find_program(WF_WINE wine)
if(WF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WF_WINE})
endif()
