# The layering the app's folders rely on, checked over the source tree (cmake -P):
#  - nothing under features/ includes the app root (app.h): the root composes the features;
#  - nothing under shared/ includes features/ (so none of reader/, creator/, home/);
#  - home/ does not include the creator's or the reader's screens (it reaches them by roads);
#  - the other lower floors (tale/, send/) include none of the features built on them
#    (reader/, creator/, home/);
#  - reader/ does not include home/, but for the help kit every screen shows (its help
#    buttons and sheets).
# A broken rule fails with every offending include, as file:line: the include.
if(NOT APP_DIR)
  message(FATAL_ERROR "APP_DIR (the src/app folder) is not given")
endif()

set(broken "")
# An include matching pattern breaks the rule, unless it matches the optional fourth
# argument (what the rule allows).
function(check_folder folder pattern why)
  set(allowed "${ARGV3}")
  file(GLOB_RECURSE files "${APP_DIR}/${folder}/*.h" "${APP_DIR}/${folder}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    if(NOT lines)
      continue()
    endif()
    # Only files with includes are read whole, for the line numbers.
    file(STRINGS "${file}" all)
    set(number 0)
    foreach(line IN LISTS all)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
        set(included "${CMAKE_MATCH_1}")
        if(included MATCHES "${pattern}" AND NOT (allowed AND included MATCHES "${allowed}"))
          file(RELATIVE_PATH rel "${APP_DIR}" "${file}")
          set(broken "${broken}src/app/${rel}:${number}: ${line}  (${why})\n")
        endif()
      endif()
    endforeach()
  endforeach()
  set(broken "${broken}" PARENT_SCOPE)
endfunction()

check_folder(features "^(app/)?app\\.h$" "features do not include the app root")
check_folder(shared "^features/" "shared code does not include features")
check_folder(features/home "^features/(creator|reader)/ui/" "home reaches the creator and reader by roads")
foreach(floor features/tale features/send)
  check_folder(${floor} "^features/(reader|creator|home)/" "the lower floors do not include the features on them")
endforeach()
check_folder(features/reader "^features/home/" "the reader does not include home"
             "^features/home/(ui/app_help_ui|app_help_catalog)\\.h$")

if(broken)
  message(FATAL_ERROR "Include rules broken:\n${broken}")
endif()
message(STATUS "Include rules hold")
