# The Windows programs: Setup.exe, the builder, the tests and their helper programs.
# Texts are ANSI strings in code page 936; Chinese literals are compiled to it. GB18030 encodes every
# GBK character with the same bytes, and unlike GBK it can also encode the micro sign that libstdc++'s
# <chrono> carries, which C++20 would otherwise refuse to compile.
add_compile_options(-fexec-charset=GB18030 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00)
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
# The link time in the PE header would make every build of the same sources differ.
add_link_options(-Wl,--no-insert-timestamp)

find_library(ZLIB_STATIC NAMES libz.a z REQUIRED)
find_path(ZLIB_INCLUDE zlib.h REQUIRED)

# The program's layers, one static library each, stacked one way: common (helpers, no windows of
# ours) -> ui (the window layer) -> startup and undo -> wizard -> install -> the program. Each links
# only what lies below it, so an include that reaches upward does not link (scripts/check-layers.sh
# also refuses it outright).
function(setup_layer name dir)
    cmake_parse_arguments(LAYER "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    if(LAYER_EXCLUDE)
        list(REMOVE_ITEM sources ${LAYER_EXCLUDE})
    endif()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${LAYER_DEPS})
        setup_warnings(${name})
    else()
        # A layer with no code yet still passes on what lies below it.
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${LAYER_DEPS})
    endif()
endfunction()

# Only Known DLLs: the program loads every other system DLL from the system directory itself.
setup_layer(setup_common common DEPS user32 gdi32 shell32 ole32 oleaut32 uuid advapi32)

# The setup-data reader: shared by start-up and the builder.
set(FORMAT_SOURCES ${CMAKE_SOURCE_DIR}/startup/Struct.cpp ${CMAKE_SOURCE_DIR}/startup/Decompress.cpp
    ${CMAKE_SOURCE_DIR}/startup/PeFile.cpp)
add_library(setup_format STATIC ${FORMAT_SOURCES})
target_include_directories(setup_format PUBLIC ${CMAKE_SOURCE_DIR} ${ZLIB_INCLUDE})
target_link_libraries(setup_format PUBLIC setup_common ${ZLIB_STATIC})
setup_warnings(setup_format)

setup_layer(setup_ui ui DEPS setup_common gdi32)
setup_layer(setup_startup startup DEPS setup_ui setup_format EXCLUDE ${FORMAT_SOURCES})
setup_layer(setup_undo undo DEPS setup_ui)
setup_layer(setup_wizard wizard DEPS setup_startup setup_undo)
setup_layer(setup_install install DEPS setup_wizard)

# Everything but the program entry, so the tests link the same code as Setup.exe.
add_library(setup_engine INTERFACE)
target_link_libraries(setup_engine INTERFACE setup_install)

if(EXISTS ${CMAKE_SOURCE_DIR}/program/Setup.cpp)
    file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/program/*.cpp)
    add_executable(Setup WIN32 ${PROGRAM_SOURCES} resources/Setup.rc)
    # The resource compiler does not report the files a .rc pulls in, so name them.
    file(GLOB SETUP_RC_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/Setup.manifest
        ${CMAKE_SOURCE_DIR}/resources/art/*.bmp ${CMAKE_SOURCE_DIR}/resources/art/*.ico)
    set_source_files_properties(resources/Setup.rc PROPERTIES OBJECT_DEPENDS "${SETUP_RC_FILES}")
    target_link_libraries(Setup PRIVATE setup_engine)
    setup_warnings(Setup)
    add_test(NAME imports/Setup COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/check-imports.sh ${CMAKE_OBJDUMP}
        $<TARGET_FILE:Setup>)
endif()

# The uninstaller: a second program from the same layers below the installation (the replay, the
# windows, the gauge); it links nothing of install/ or program/.
if(EXISTS ${CMAKE_SOURCE_DIR}/uninstall/Uninstall.cpp)
    file(GLOB UNINSTALL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/uninstall/*.cpp)
    add_executable(Uninstall WIN32 ${UNINSTALL_SOURCES} resources/Uninstall.rc)
    set_source_files_properties(resources/Uninstall.rc PROPERTIES OBJECT_DEPENDS
        "${CMAKE_SOURCE_DIR}/resources/Uninstall.manifest;${CMAKE_SOURCE_DIR}/resources/art/setup.ico")
    target_include_directories(Uninstall PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(Uninstall PRIVATE setup_wizard setup_undo)
    setup_warnings(Uninstall)
    add_test(NAME imports/Uninstall COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/check-imports.sh ${CMAKE_OBJDUMP}
        $<TARGET_FILE:Uninstall>)
endif()

# The demo product (examples/product): a program, a self-registering DLL and a font. Its setup is
# made from a copy of examples/ with the two programs beside their sources (build/win/demo-src), so
# that the manifest's relative sources find them.
add_executable(DemoApp WIN32 examples/product/DemoApp.cpp examples/product/DemoApp.rc)
set_source_files_properties(examples/product/DemoApp.rc PROPERTIES OBJECT_DEPENDS
    ${CMAKE_SOURCE_DIR}/resources/art/setup.ico)
add_library(DemoExt SHARED examples/product/DemoExt.cpp examples/product/DemoExt.rc)
set_target_properties(DemoExt PROPERTIES PREFIX "")
target_link_options(DemoExt PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(DemoExt PRIVATE advapi32)
setup_warnings(DemoApp)
setup_warnings(DemoExt)
set(DEMO_SOURCE_DIR ${CMAKE_BINARY_DIR}/demo-src)
add_custom_target(demo_source ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples ${DEMO_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:DemoApp> $<TARGET_FILE:DemoExt> ${DEMO_SOURCE_DIR}/product/
    DEPENDS DemoApp DemoExt
    COMMENT "Staging the demo product's sources in ${DEMO_SOURCE_DIR}")

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/mksetup/CMakeLists.txt)
    add_subdirectory(tools/mksetup)
endif()

# GoogleTest, built with the same cross toolchain.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Helper programs for the tests: one .cpp, one .exe (console programs unless the name ends in _gui);
# they may use the test support code (the window driver) too.
file(GLOB HELPER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/helpers/*.cpp)
foreach(src ${HELPER_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    if(name MATCHES "_dll$")
        # A helper DLL (a self-registering test server, a planted DLL): <name>.dll, needing no runtime DLLs.
        add_library(${name} SHARED ${src})
        set_target_properties(${name} PROPERTIES PREFIX "")
        target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
        setup_warnings(${name})
        continue()
    endif()
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE setup_engine test_support)
    setup_warnings(${name})
    # A helper may carry resources (a version record, say) in a .rc file of the same name.
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/helpers/${name}.rc)
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/helpers/${name}.rc)
    endif()
endforeach()

# The program that the DLL planting test shows its planted DLLs to; the import check must refuse it.
target_link_libraries(plant_importer PRIVATE version mpr comctl32 uxtheme msimg32 dwmapi)
add_test(NAME imports/refuses-a-planted-import COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/check-imports.sh
    ${CMAKE_OBJDUMP} $<TARGET_FILE:plant_importer>)
set_tests_properties(imports/refuses-a-planted-import PROPERTIES
    PASS_REGULAR_EXPRESSION "imports version\\.dll, which is not a Known DLL")

# Shared test support (scripted answers, scratch folders, running programs): tests/support/*.cpp.
file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(test_support STATIC ${SUPPORT_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/TestSupport.h)
set_target_properties(test_support PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_support PUBLIC setup_engine GTest::gtest)

# Test programs: one .exe per test file, each a CTest test run under Wine.
foreach(kind unit integration gui)
    file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${kind}/*.cpp)
    foreach(src ${TEST_SOURCES})
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src})
        target_link_libraries(${name} PRIVATE test_support GTest::gtest_main)
        setup_warnings(${name})
        # A test may carry resources (pictures the code under test loads) in a .rc file of its name.
        if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${kind}/${name}.rc)
            target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/${kind}/${name}.rc)
        endif()
        add_test(NAME ${kind}/${name} COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/run-wine-test.sh $<TARGET_FILE:${name}>)
        set_tests_properties(${kind}/${name} PROPERTIES LABELS ${kind} TIMEOUT 600)
    endforeach()
endforeach()

# Signed one-file setups, made on the host with openssl and osslsigncode before the test that installs
# them and checks that a change after signing is refused.
add_test(NAME gui/one_file_signing COMMAND bash ${CMAKE_SOURCE_DIR}/tests/gui/sign_one_file.sh
    ${CMAKE_BINARY_DIR}/bin ${CMAKE_BINARY_DIR}/one-file-signed)
set_tests_properties(gui/one_file_signing PROPERTIES LABELS gui FIXTURES_SETUP signed_one_file)
if(TEST gui/test_one_file)
    set_tests_properties(gui/test_one_file PROPERTIES FIXTURES_REQUIRED signed_one_file)
endif()

# Two checkouts of the demo made at different times, built in different time zones: the same bytes.
add_test(NAME integration/reproducible_demo COMMAND bash ${CMAKE_SOURCE_DIR}/tests/integration/reproducible_demo.sh
    ${CMAKE_BINARY_DIR}/bin ${DEMO_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(integration/reproducible_demo PROPERTIES LABELS integration)

file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/win_*.cpp)
foreach(src ${BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE setup_engine mksetup_lib)
    setup_warnings(${name})
endforeach()
# The tests run Uninstall.exe from beside themselves, as the uninstaller of the setups they build.
foreach(test test_uninstall test_unattended test_demo_install)
    if(TARGET ${test} AND TARGET Uninstall)
        add_dependencies(${test} Uninstall)
    endif()
endforeach()
if(TARGET win_install)
    target_link_libraries(win_install PRIVATE psapi)
endif()
# The start-up benchmark runs Setup.exe from beside itself.
if(TARGET win_startup AND TARGET Setup)
    add_dependencies(win_startup Setup)
endif()

# The programs a publisher ships; the 32-bit build (scripts/test.sh) builds only these. A new program
# to ship goes into this list.
add_custom_target(shipped_programs)
foreach(program Setup Uninstall)
    if(TARGET ${program})
        add_dependencies(shipped_programs ${program})
    endif()
endforeach()
