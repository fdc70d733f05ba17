# Host-native build of what needs no Win32: the setup-data reader and decompressor, the builder,
# their tests, the fuzz target and the benchmarks.
find_package(ZLIB REQUIRED)

add_library(setup_format STATIC ${CMAKE_SOURCE_DIR}/startup/Decompress.cpp ${CMAKE_SOURCE_DIR}/startup/Struct.cpp
    ${CMAKE_SOURCE_DIR}/startup/PeFile.cpp)
target_include_directories(setup_format PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(setup_format PUBLIC ZLIB::ZLIB)
setup_warnings(setup_format)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/mksetup/CMakeLists.txt)
    add_subdirectory(tools/mksetup)
endif()

find_package(GTest REQUIRED)
file(GLOB NATIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*.cpp)
foreach(src ${NATIVE_TESTS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE setup_format mksetup_lib GTest::gtest_main)
    setup_warnings(${name})
    add_test(NAME native/${name} COMMAND ${name})
    set_tests_properties(native/${name} PROPERTIES LABELS native)
endforeach()

file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/host_*.cpp)
foreach(src ${BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE setup_format mksetup_lib)
    setup_warnings(${name})
endforeach()

# The fuzz target needs clang with libFuzzer (package libclang-rt-14-dev); the test script builds it
# in a build tree of its own configured with CC=clang CXX=clang++ -DSETUP_FUZZ=ON.
option(SETUP_FUZZ "Build the libFuzzer targets over the setup-data reader and the program-file reader" OFF)
if(SETUP_FUZZ)
    add_executable(fuzz_reader ${CMAKE_SOURCE_DIR}/fuzz/fuzz_reader.cpp)
    target_compile_options(fuzz_reader PRIVATE -fsanitize=fuzzer,address -g)
    target_compile_options(setup_format PRIVATE -fsanitize=fuzzer-no-link,address -g)
    target_link_options(fuzz_reader PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(fuzz_reader PRIVATE setup_format)
    add_executable(fuzz_pe ${CMAKE_SOURCE_DIR}/fuzz/fuzz_pe.cpp)
    target_compile_options(fuzz_pe PRIVATE -fsanitize=fuzzer,address -g)
    target_link_options(fuzz_pe PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(fuzz_pe PRIVATE setup_format)
endif()

# Checks over the sources themselves.
add_test(NAME static/layers COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-layers.sh)
set_tests_properties(static/layers PROPERTIES LABELS static)
add_test(NAME static/format COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-format.sh)
set_tests_properties(static/format PROPERTIES LABELS static)
