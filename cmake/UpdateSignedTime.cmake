# The signed time of the release a game folder is made from, installed as update/.signed-list (and so in
# the tarball): the updater built with a key then never takes a list signed before it, an older release
# offered again. The time is read from the release's SHA256SUMS.minisig, as scripts/sign-update.sh wrote
# it. Included by the updater's folder, after updatePublicKey.

set(updateReleaseSignature "" CACHE FILEPATH
  "The SHA256SUMS.minisig of the release the game folder is made from; its signed time is installed as update/.signed-list")
if(updateReleaseSignature STREQUAL "")
  if(NOT updatePublicKey STREQUAL "")
    message(WARNING "updatePublicKey is set but updateReleaseSignature is not: the game folder keeps no "
      "signed time, so its updater takes only a release whose info.ver names the installed version")
  endif()
  return()
endif()

if(NOT EXISTS "${updateReleaseSignature}" OR IS_DIRECTORY "${updateReleaseSignature}")
  message(FATAL_ERROR "updateReleaseSignature names no file: \"${updateReleaseSignature}\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${updateReleaseSignature}")
file(STRINGS "${updateReleaseSignature}" kelvaro_trusted REGEX "^trusted comment: ")
list(LENGTH kelvaro_trusted kelvaro_count)
if(NOT kelvaro_count EQUAL 1)
  message(FATAL_ERROR "updateReleaseSignature is not a minisign signature (one \"trusted comment\" line): "
    "\"${updateReleaseSignature}\"")
endif()
# The trusted comment's tab-separated fields, exactly one of them the time, as the updater reads it.
string(REGEX REPLACE "^trusted comment: " "" kelvaro_trusted "${kelvaro_trusted}")
string(REPLACE "\t" ";" kelvaro_fields "${kelvaro_trusted}")
set(kelvaro_signed_time)
set(kelvaro_count 0)
foreach(field IN LISTS kelvaro_fields)
  if(field MATCHES "^timestamp:")
    math(EXPR kelvaro_count "${kelvaro_count} + 1")
    if(field MATCHES "^timestamp:([0-9]+)$")
      set(kelvaro_signed_time "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
if(NOT kelvaro_count EQUAL 1 OR kelvaro_signed_time STREQUAL "")
  message(FATAL_ERROR "The signature ${updateReleaseSignature} carries no signed time (its trusted comment "
    "is \"${kelvaro_trusted}\"): sign the release with scripts/sign-update.sh")
endif()

set(kelvaro_signed_list "${CMAKE_CURRENT_BINARY_DIR}/signed-list")
file(WRITE "${kelvaro_signed_list}" "${kelvaro_signed_time}\n")
install(FILES "${kelvaro_signed_list}" DESTINATION update RENAME .signed-list)
