# A tool built from the output of a model program: the program runs at build time in a
# sandbox (HOME in the build tree), and pontrel's driver (tools/pontrel.cpp) and the runtime
# are compiled with the fragments it installs into <sandbox>/home/cpp/Trevolt/cfiles (with
# init_declare_temporaries.c beside them), the model folder's model_extras.h and the
# hand-written function sources.
#
#   add_generated_model_tool(PROGRAM <model program target> [SOURCES <dir of function_*.c>])
#
# defines the target pontrel_<program> and, as cache variables,
#   <PROGRAM>_CFILES      the installed fragments (a SYSTEM include directory)
#   <PROGRAM>_FILES_INIT  the installed init files
#   <PROGRAM>_DATA_KEYS   the installed data_keys.py
#   <PROGRAM>_EXTRAS      the model folder (the caller's), which holds model_extras.h
#   <PROGRAM>_SOURCES     the folder of the hand-written sources
# and the target <program>_chain_output, on which anything compiled from the fragments depends.
set(GENERATED_MODEL_SANDBOX_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/run_in_sandbox.cmake)
set(GENERATED_MODEL_OWN_STATICS ${CMAKE_CURRENT_LIST_DIR}/own_statics.cmake)
set(GENERATED_MODEL_FRAGMENTS
    macro_defs_normal.h macro_undefs_normal.h macro_defs_eom.h macro_undefs_eom.h
    vars_static.c vars_declare.c vars_assign.c eom_accel_solver.c eom_impact_solver.c
    csterr_pos.c csterr_vel.c cstjac_pos.c cstjac_vel.c print_necoords.c
    functions.c contactfunctions.c print_functions.c init_declare_temporaries.c)

function(add_generated_model_tool)
  cmake_parse_arguments(GM "" "PROGRAM;SOURCES" "" ${ARGN})
  set(prog ${GM_PROGRAM})
  if(NOT GM_SOURCES)
    set(GM_SOURCES ${CMAKE_SOURCE_DIR}/models)
  endif()
  set(box ${CMAKE_CURRENT_BINARY_DIR}/sandbox)
  set(cfiles ${box}/home/cpp/Trevolt/cfiles)
  set(files_init ${box}/home/cpp/Trevolt/files_init)
  set(data_keys ${box}/home/py/Pirouel/data_keys.py)
  set(declares ${CMAKE_SOURCE_DIR}/models/auto_temporary_declares.h)
  set(${prog}_CFILES ${cfiles} CACHE INTERNAL "fragments that ${prog} installed in its sandbox")
  set(${prog}_FILES_INIT ${files_init} CACHE INTERNAL "init files that ${prog} installed in its sandbox")
  set(${prog}_DATA_KEYS ${data_keys} CACHE INTERNAL "column keys that ${prog} installed in its sandbox")
  set(${prog}_EXTRAS ${CMAKE_CURRENT_SOURCE_DIR} CACHE INTERNAL "model_extras.h of ${prog}")
  set(${prog}_SOURCES ${GM_SOURCES} CACHE INTERNAL "hand-written function sources of ${prog}")

  set(outputs)
  foreach(f ${GENERATED_MODEL_FRAGMENTS})
    list(APPEND outputs ${cfiles}/${f})
  endforeach()
  foreach(f vars.init pars.init mapindex.init)
    list(APPEND outputs ${files_init}/${f})
  endforeach()
  list(APPEND outputs ${data_keys})
  # functions.c with its function-local statics made the simulator's own (own_statics.cmake),
  # found before the installed one
  set(own ${CMAKE_CURRENT_BINARY_DIR}/own_statics)

  # the script checks that every output exists (a list passed as one argument, "|" between)
  string(REPLACE ";" "|" expect "${outputs}")
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${prog}> -DBOX=${box}
            -DDECLARES=${declares} -DLOG=${box}/${prog}.out -DEXPECT=${expect}
            -P ${GENERATED_MODEL_SANDBOX_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${own}
    COMMAND ${CMAKE_COMMAND} -DIN=${cfiles}/functions.c -DOUT=${own}/functions.c
            -P ${GENERATED_MODEL_OWN_STATICS}
    BYPRODUCTS ${own}/functions.c
    DEPENDS ${prog} ${declares} ${GENERATED_MODEL_SANDBOX_SCRIPT} ${GENERATED_MODEL_OWN_STATICS}
            ${CMAKE_SOURCE_DIR}/models/run_in_sandbox.sh
    COMMENT "Running ${prog} in its sandbox"
    VERBATIM)
  add_custom_target(${prog}_chain_output DEPENDS ${outputs})

  # pontrel_<program>, velkor_<program> and branch_<program>: the drivers on this model. Only
  # pontrel writes frame records. Source properties are scoped to the calling folder, so these
  # OBJECT_DEPENDS do not reach the drivers' own builds in tools/.
  foreach(kind pontrel velkor branch)
    set(tool ${kind}_${prog})
    set(driver ${CMAKE_SOURCE_DIR}/tools/${kind}.cpp)
    add_executable(${tool} ${driver})
    add_dependencies(${tool} ${prog}_chain_output)
    set_source_files_properties(${driver} PROPERTIES OBJECT_DEPENDS "${outputs}")
    # Generated code is compiled without warnings (SYSTEM); the hand-written parts are not.
    target_include_directories(${tool} SYSTEM PRIVATE ${own} ${cfiles})
    target_include_directories(${tool} PRIVATE
      ${CMAKE_CURRENT_SOURCE_DIR} ${GM_SOURCES})
    # The generated force and guard-acceleration bodies declare "double result;" and set it in
    # every case of a switch over the state; inlined into the runtime, the compiler still
    # reports it as maybe uninitialised there.
    target_compile_options(${tool} PRIVATE -Wno-maybe-uninitialized)
    if(kind STREQUAL pontrel)
      target_compile_definitions(${tool} PRIVATE HYBRID_FRAME_OUTPUT=true MAP_WALK_TOOL="${tool}")
    elseif(kind STREQUAL velkor)
      target_compile_definitions(${tool} PRIVATE HYBRID_FRAME_OUTPUT=false VELKOR_TOOL="${tool}")
    else()
      target_compile_definitions(${tool} PRIVATE HYBRID_FRAME_OUTPUT=false)
    endif()
    target_link_libraries(${tool} PRIVATE drivers)
  endforeach()
endfunction()
