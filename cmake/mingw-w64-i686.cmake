# Cross build for 32-bit Windows with mingw-w64. The programs cannot run here, so this tree only
# builds what is shipped (target shipped_programs).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
