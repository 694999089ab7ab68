# Test targets over a model program's generated output, for the model programs' test folders
# (tests/tolbinNNN). The output is the one that simmodels/<program> generates in its sandbox
# (add_generated_model_tool), so the program runs once per build for the tool and the tests.
#
#   add_model_fragments_test(<target> PROGRAM <program> SOURCES <test sources...>)
#
# compiles the test sources with the program's installed fragments on the include path (a
# SYSTEM directory: generated code is not warning-clean) and the folder of its hand-written
# sources, links the runtime's matrix layer and GoogleTest, and registers the tests. A test
# source includes tests/support/hopper_fragments.h (or its own minimal simulator class).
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
  target_link_libraries(${target} PRIVATE runtime GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()
