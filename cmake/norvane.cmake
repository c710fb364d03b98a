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
