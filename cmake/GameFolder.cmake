# The game folder that `cmake --install` lays out and CPack packs as a .tar.gz: the programs, and beside
# them every shared library they load (lib/, found through each program's RUNPATH), the Qt plugins they
# load (plugins/, named by a qt.conf beside each program), except the libraries that every Linux desktop
# provides (SystemLibraries.txt). The libraries are gathered at install time from what the built programs
# and the plugins link, so a library that a program starts to link comes along by itself.
# Included once, after the programs' folders.

find_program(KELVARO_PATCHELF patchelf)
if(NOT KELVARO_PATCHELF)
  message(FATAL_ERROR "The game folder's libraries need patchelf to find each other (Debian: patchelf)")
endif()

# Each program of this build and its folder in the game folder, as its own install rule places it.
set(kelvaro_game_targets)
set(kelvaro_game_folders)
foreach(entry IN ITEMS "KelvaroSetup=." "Tympanel=." "update_app=update")
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 folder)
  if(NOT TARGET ${target})
    continue()
  endif()
  list(APPEND kelvaro_game_targets ${target})
  list(APPEND kelvaro_game_folders ${folder})
  if(folder STREQUAL ".")
    set(up "")
  else()
    set(up "/..")
  endif()
  # RUNPATH, not RPATH, so that LD_LIBRARY_PATH still wins for a player who needs it.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN${up}/lib")
  target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endforeach()
if(NOT kelvaro_game_targets)
  return()
endif()

# The plugins the programs load: the X11 platform with its OpenGL integrations, the Wayland platform with
# its shells, decorations and buffer integrations, and the input methods.
cmake_path(ABSOLUTE_PATH QT6_INSTALL_PLUGINS BASE_DIRECTORY "${QT6_INSTALL_PREFIX}"
  OUTPUT_VARIABLE kelvaro_qt_plugins)
set(kelvaro_game_plugins)
foreach(pattern IN ITEMS
    platforms/libqxcb.so xcbglintegrations/*.so
    platforms/libqwayland-*.so wayland-shell-integration/*.so wayland-decoration-client/*.so
    wayland-graphics-integration-client/*.so
    platforminputcontexts/*.so)
  file(GLOB found RELATIVE ${kelvaro_qt_plugins} ${kelvaro_qt_plugins}/${pattern})
  if(NOT found)
    message(FATAL_ERROR "The game folder needs Qt's plugins ${kelvaro_qt_plugins}/${pattern} "
      "(Debian: qt6-qpa-plugins, qt6-wayland)")
  endif()
  list(APPEND kelvaro_game_plugins ${found})
endforeach()

# qt.conf beside each program points Qt at the folder's plugins, never at a system's own.
set(kelvaro_qt_conf_dir ${CMAKE_BINARY_DIR}/game-folder)
list(REMOVE_DUPLICATES kelvaro_game_folders)
foreach(folder IN LISTS kelvaro_game_folders)
  if(folder STREQUAL ".")
    set(prefix ".")
  else()
    set(prefix "..")
  endif()
  file(MAKE_DIRECTORY ${kelvaro_qt_conf_dir}/${folder})
  file(WRITE ${kelvaro_qt_conf_dir}/${folder}/qt.conf "[Paths]\nPrefix = ${prefix}\nPlugins = plugins\n")
  install(FILES ${kelvaro_qt_conf_dir}/${folder}/qt.conf DESTINATION ${folder})
endforeach()

set(kelvaro_game_executables)
foreach(target IN LISTS kelvaro_game_targets)
  list(APPEND kelvaro_game_executables "$<TARGET_FILE:${target}>")
endforeach()
# Runs after every program's own install rule (policy CMP0082: install rules run in the order given).
install(CODE "
  set(KELVARO_GAME_EXECUTABLES [[${kelvaro_game_executables}]])
  set(KELVARO_QT_PLUGINS [[${kelvaro_qt_plugins}]])
  set(KELVARO_GAME_PLUGINS [[${kelvaro_game_plugins}]])
  set(KELVARO_SYSTEM_LIBRARIES [[${CMAKE_CURRENT_LIST_DIR}/SystemLibraries.txt]])
  set(KELVARO_PATCHELF [[${KELVARO_PATCHELF}]])
  include([[${CMAKE_CURRENT_LIST_DIR}/GameFolderInstall.cmake]])
")

# The folder as one archive, to unpack into the game's own folder beside kelvaro.exe.
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME kelvaro-tools)
set(CPACK_PACKAGE_VENDOR "Kelvaro Emberfold")
set(CPACK_PACKAGE_FILE_NAME "kelvaro-tools-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
