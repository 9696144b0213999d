include(GoogleTest)

# oblimar_library(NAME folder DEPS ... [EXCLUDE sub ...]): one static library from every source under
# src/<folder>, except those under the sub-folders named in EXCLUDE (libraries of their own).
function(oblimar_library name folder)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    foreach(sub IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${folder}/${sub}/")
    endforeach()
    if(NOT sources)
        # A folder not written yet still gets its library, so that dependants link.
        set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# oblimar_forbid_includes(folder allowed forbidden): fails the configuration when a file under
# src/<folder> includes a header whose path starts with <forbidden> but not with <allowed>, so that a
# library meant to stand below another cannot reach up into it.
function(oblimar_forbid_includes folder allowed forbidden)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"${forbidden}")
        foreach(line IN LISTS includes)
            if(NOT line MATCHES "\"${allowed}")
                message(FATAL_ERROR "${file} includes outside what src/${folder} may use: ${line}")
            endif()
        endforeach()
    endforeach()
endfunction()

# oblimar_test_dir(folder LIBS ... [LABELS ...]): one GoogleTest executable from the sources directly
# in tests/<folder>, its cases named <folder with dots>.<Suite>.<Case>. Sources whose name ends in
# _display.cpp need a display: they go into a second executable with the label "display".
function(oblimar_test_dir folder)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
    string(REPLACE "/" "." prefix "${folder}")
    string(REPLACE "/" "_" target "${folder}")
    file(GLOB all_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
    set(plain_sources "")
    set(display_sources "")
    foreach(source IN LISTS all_sources)
        if(source MATCHES "_display\\.cpp$")
            list(APPEND display_sources ${source})
        else()
            list(APPEND plain_sources ${source})
        endif()
    endforeach()
    foreach(kind IN ITEMS plain display)
        if(NOT ${kind}_sources)
            continue()
        endif()
        set(exe test_${target})
        # gtest_discover_tests flattens a list of labels, so each executable gets exactly one: its
        # folder, or "display" for the tests that need a display (their names still carry the folder).
        set(labels ${prefix})
        if(kind STREQUAL "display")
            set(exe test_${target}_display)
            set(labels display)
        endif()
        add_executable(${exe} ${${kind}_sources})
        target_link_libraries(${exe} PRIVATE ${ARG_LIBS} oblimar_test_support dep::gtest dep::gtest_main)
        if(kind STREQUAL "display" AND TARGET oblimar_gl_driver)
            target_link_libraries(${exe} PRIVATE oblimar_gl_driver)
        endif()
        gtest_discover_tests(${exe}
            TEST_PREFIX "${prefix}."
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${labels}"
            WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    endforeach()
endfunction()

# oblimar_bench(name sources LIBS ...): a Google Benchmark program bench_<name>.
function(oblimar_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    # Benchmarks may use the header-only helpers of tests/support.
    target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} dep::benchmark)
endfunction()
