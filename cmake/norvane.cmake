# Shared helpers for the targets.

# Apply our warning flags to a target of our own code.
function(norvane_warnings target)
  target_compile_options(${target} PRIVATE ${NORVANE_WARNINGS})
endfunction()

# Split a list of sources into the ones under a "ui/" folder and the rest.
function(norvane_split_ui out_logic out_ui)
  set(logic)
  set(ui)
  foreach(f ${ARGN})
    if(f MATCHES "/ui/")
      list(APPEND ui ${f})
    else()
      list(APPEND logic ${f})
    endif()
  endforeach()
  set(${out_logic} ${logic} PARENT_SCOPE)
  set(${out_ui} ${ui} PARENT_SCOPE)
endfunction()

# Precompiled library headers (Qt, QCoro, nlohmann, the standard library): parsing them
# is about a third of compiling a file here, and the test programs are many.
option(NORVANE_PCH "Precompile the library headers most files read" ON)
function(norvane_pch target header)
  if(NORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header})
  endif()
endfunction()
# Many programs share one precompiled header made by a small program of the same flags.
function(norvane_reuse_pch target from)
  if(NORVANE_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
