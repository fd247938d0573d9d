# Install-time part of GameFolder.cmake, after the programs are in place: copies the Qt plugins into
# plugins/, every shared library that the programs and the plugins link (and the libraries those link)
# into lib/, except those that SystemLibraries.txt leaves to the system, and gives each copy a RUNPATH
# into lib/, since a program's RUNPATH serves only its own direct dependencies.
# Input: KELVARO_GAME_EXECUTABLES (the built programs), KELVARO_QT_PLUGINS (Qt's plugin folder),
# KELVARO_GAME_PLUGINS (plugins below it), KELVARO_SYSTEM_LIBRARIES, KELVARO_PATCHELF.

set(game "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

file(STRINGS "${KELVARO_SYSTEM_LIBRARIES}" lines)
set(system_libraries)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  string(STRIP "${line}" line)
  list(APPEND system_libraries "${line}")
endforeach()

function(kelvaro_set_runpath file runpath)
  execute_process(COMMAND "${KELVARO_PATCHELF}" --print-rpath "${file}"
    OUTPUT_VARIABLE current OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(status EQUAL 0 AND current STREQUAL runpath)
    return()
  endif()
  execute_process(COMMAND "${KELVARO_PATCHELF}" --set-rpath "${runpath}" "${file}"
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "patchelf could not set the RUNPATH of ${file}: ${error}")
  endif()
endfunction()

set(plugin_sources)
foreach(plugin IN LISTS KELVARO_GAME_PLUGINS)
  list(APPEND plugin_sources "${KELVARO_QT_PLUGINS}/${plugin}")
endforeach()

# The plugins' own folders are read from Qt's folder: the copies below are changed afterwards.
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${KELVARO_GAME_EXECUTABLES}
  MODULES ${plugin_sources}
  PRE_EXCLUDE_REGEXES ${system_libraries}
  RESOLVED_DEPENDENCIES_VAR libraries
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  CONFLICTING_DEPENDENCIES_PREFIX conflicting)
if(unresolved)
  message(FATAL_ERROR "The game folder's programs link libraries that are not on this machine: ${unresolved}")
endif()
# The same library under two paths (/lib and /usr/lib on a merged /usr) is no conflict.
foreach(name IN LISTS conflicting_FILENAMES)
  set(real_paths)
  foreach(path IN LISTS conflicting_${name})
    file(REAL_PATH "${path}" real)
    list(APPEND real_paths "${real}")
  endforeach()
  list(REMOVE_DUPLICATES real_paths)
  list(LENGTH real_paths count)
  if(count GREATER 1)
    message(FATAL_ERROR "Two different libraries named ${name}: ${conflicting_${name}}")
  endif()
endforeach()

foreach(plugin IN LISTS KELVARO_GAME_PLUGINS)
  cmake_path(GET plugin PARENT_PATH category)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/plugins/${category}" TYPE FILE
    FILES "${KELVARO_QT_PLUGINS}/${plugin}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  kelvaro_set_runpath("${game}/plugins/${plugin}" "$ORIGIN/../../lib")
endforeach()

# Each library under the name it is asked for, as the file itself rather than a link to it.
list(SORT libraries)
foreach(library IN LISTS libraries)
  cmake_path(GET library FILENAME name)
  file(REAL_PATH "${library}" real)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib" TYPE FILE FILES "${real}" RENAME "${name}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  kelvaro_set_runpath("${game}/lib/${name}" "$ORIGIN")
endforeach()
