# Test targets shared by every test folder, included once by the top-level CMakeLists.txt.
#
# test_support: the helpers of tests/support on the include path and GoogleTest's main.
# test_support_headers: the include path alone, for the benchmarks that share a fixture.
# test_alloc_counter: test_support and the counting global operator new (alloc_counter.cpp),
# for the binaries that assert on allocations; the others keep the standard one, under which
# AddressSanitizer also checks new/delete pairing.
add_library(test_support_headers INTERFACE)
target_include_directories(test_support_headers INTERFACE ${CMAKE_CURRENT_LIST_DIR})

add_library(test_support INTERFACE)
target_link_libraries(test_support INTERFACE test_support_headers GTest::gtest_main)
# sandbox_layout.h lays out a model program's sandbox with the script the build and the main job use
target_compile_definitions(test_support INTERFACE
  MODEL_SANDBOX_SCRIPT="${CMAKE_SOURCE_DIR}/models/run_in_sandbox.sh")

add_library(test_alloc_counter INTERFACE)
target_sources(test_alloc_counter INTERFACE ${CMAKE_CURRENT_LIST_DIR}/alloc_counter.cpp)
target_link_libraries(test_alloc_counter INTERFACE test_support)

# Test targets over a model program's generated output, for the model programs' test folders
# (tests/tolbinN). The output is the one that simmodels/<program> generates in its sandbox
# (add_generated_model_tool), so the program runs once per build for the tool and the tests.
#
#   add_model_fragments_test(<target> PROGRAM <program> SOURCES <test sources...>)
#
# compiles the test sources with the program's installed fragments on the include path (a
# SYSTEM directory: generated code is not warning-clean) and the folder of its hand-written
# sources, links the runtime's matrix layer and GoogleTest, and registers the tests. A test
# source includes tests/support/hopper_fragments.h (or the minimal simulator alone,
# tests/support/fragment_simulator.h).
function(add_model_fragments_test target)
  cmake_parse_arguments(FT "" "PROGRAM" "SOURCES" ${ARGN})
  set(prog ${FT_PROGRAM})
  add_executable(${target} ${FT_SOURCES})
  add_dependencies(${target} ${prog}_chain_output)
  # rebuilt whenever the program writes its fragments anew
  set_source_files_properties(${FT_SOURCES} PROPERTIES
    OBJECT_DEPENDS "${${prog}_CFILES}/functions.c;${${prog}_CFILES}/eom_accel_solver.c")
  target_include_directories(${target} SYSTEM PRIVATE ${${prog}_CFILES})
  target_include_directories(${target} PRIVATE ${${prog}_SOURCES})
  # -fpermissive accepts the generated in-class initialisation of the static const double
  # IntTimeStepMax. The generated constraint-force bodies declare "double result;" and set it
  # in the switch cases only; inlined into the test its maybe-uninitialized warning would
  # surface here.
  target_compile_options(${target} PRIVATE -fpermissive -Wno-maybe-uninitialized)
  target_link_libraries(${target} PRIVATE runtime test_support)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()

# A test binary of a model program's folder (tests/<program>):
#
#   add_model_test(<target> PROGRAM <program> SOURCES <sources...>
#                  [PROGRAMS <more program targets...>] [TOOLS <programs...>])
#
# links the generator and test_support and compiles the sources with
#   MODEL_PROGRAM="<program>" and MODEL_NUMBER=<N> (of tolbinN), which select the program's
#     rows of a suite shared by several programs (program_rows.h);
#   DECLARES_FILE (models/auto_temporary_declares.h) and SCRATCH_DIR (<build folder>/scratch);
#   <TARGET>_PROGRAM for the program and for each of PROGRAMS (tolbin3_set20 gives
#     TOLBIN3_SET20_PROGRAM), and all of them in MODEL_PROGRAM_PATHS ("name=path|...", looked
#     up by support::program_path);
#   for each program of TOOLS: TOOL<N>, FILES_INIT<N> and DATA_KEYS<N>, the tool built from its
#     output (pontrel_<program>) and the init files and data_keys.py it installed; for the
#     program itself also TOOL, FILES_INIT and DATA_KEYS.
# It depends on every program and tool named, and registers the tests.
function(add_model_test target)
  cmake_parse_arguments(MT "" "PROGRAM" "SOURCES;PROGRAMS;TOOLS" ${ARGN})
  add_executable(${target} ${MT_SOURCES})
  target_link_libraries(${target} PRIVATE generator test_support)
  string(REGEX REPLACE "^tolbin" "" number ${MT_PROGRAM})
  target_compile_definitions(${target} PRIVATE
    MODEL_PROGRAM="${MT_PROGRAM}" MODEL_NUMBER=${number}
    DECLARES_FILE="${CMAKE_SOURCE_DIR}/models/auto_temporary_declares.h"
    SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/scratch")
  set(paths "")
  foreach(prog ${MT_PROGRAM} ${MT_PROGRAMS})
    string(TOUPPER ${prog} name)
    target_compile_definitions(${target} PRIVATE ${name}_PROGRAM="$<TARGET_FILE:${prog}>")
    list(APPEND paths "${prog}=$<TARGET_FILE:${prog}>")
    add_dependencies(${target} ${prog})
  endforeach()
  list(JOIN paths "|" paths)
  target_compile_definitions(${target} PRIVATE MODEL_PROGRAM_PATHS="${paths}")
  foreach(prog ${MT_TOOLS})
    string(REGEX REPLACE "^tolbin" "" n ${prog})
    target_compile_definitions(${target} PRIVATE
      TOOL${n}="$<TARGET_FILE:pontrel_${prog}>"
      FILES_INIT${n}="${${prog}_FILES_INIT}"
      DATA_KEYS${n}="${${prog}_DATA_KEYS}")
    if(prog STREQUAL MT_PROGRAM)
      target_compile_definitions(${target} PRIVATE
        TOOL="$<TARGET_FILE:pontrel_${prog}>"
        FILES_INIT="${${prog}_FILES_INIT}"
        DATA_KEYS="${${prog}_DATA_KEYS}")
    endif()
    add_dependencies(${target} pontrel_${prog})
  endforeach()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()

# The suites over every model program's row, built in each program's test folder for its
# own rows: <program>_run_test (model_run_test.cpp: what the program declares, installs and
# prints) and <program>_tool_test (model_tool_test.cpp: pontrel_<program> on the program's
# own init files), each with the folder's own tests of that kind (SOURCES) and the programs
# they run besides (PROGRAMS: variants built with another set or another printer route).
#
#   add_model_run_test(<program> [SOURCES <more sources...>] [PROGRAMS <programs...>])
#   add_model_tool_test(<program> [SOURCES <more sources...>] [PROGRAMS <programs...>])
function(add_model_run_test prog)
  cmake_parse_arguments(RT "" "" "SOURCES;PROGRAMS" ${ARGN})
  add_model_test(${prog}_run_test PROGRAM ${prog}
    SOURCES ${CMAKE_SOURCE_DIR}/tests/support/model_run_test.cpp ${RT_SOURCES} PROGRAMS ${RT_PROGRAMS})
endfunction()

function(add_model_tool_test prog)
  cmake_parse_arguments(TT "" "" "SOURCES;PROGRAMS" ${ARGN})
  add_model_test(${prog}_tool_test PROGRAM ${prog}
    SOURCES ${CMAKE_SOURCE_DIR}/tests/support/model_tool_test.cpp ${TT_SOURCES} PROGRAMS ${TT_PROGRAMS}
    TOOLS ${prog})
endfunction()

# A parameter-set selector that names no set stops the build: the program's source compiled
# (syntax only) with -DSET_SELECTOR=<selector>, once per selector given.
#
#   add_selector_tests(<program> <selectors...>)
function(add_selector_tests prog)
  list(TRANSFORM GINAC_INCLUDE_DIRS PREPEND "-I" OUTPUT_VARIABLE ginac_includes)
  foreach(selector ${ARGN})
    set(name Tolbin345Selector.NamingNoSetDoesNotBuild_${prog}_${selector})
    add_test(NAME ${name} COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only ${ginac_includes}
      ${GINAC_CFLAGS_OTHER} -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/generator -I${CMAKE_SOURCE_DIR}/models
      -DSET_SELECTOR=${selector} ${CMAKE_SOURCE_DIR}/models/${prog}.cpp)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION
      "static assertion failed: the parameter-set selector must name exactly one of the compiled-in sets")
  endforeach()
endfunction()
