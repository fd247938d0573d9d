# Images are drawn at build time by small programs in assets/ and compiled in as Qt resources.
#   kelvaro_drawn_images(TARGET <target> IMAGES <name>...)
# Each <name> has its drawing code in assets/<name>.cpp (a function `QImage drawImage()`);
# the picture is available to the target as ":/images/<name>.png".
function(kelvaro_drawn_images)
  cmake_parse_arguments(ARG "" "TARGET" "IMAGES" ${ARGN})
  set(pngs)
  foreach(name IN LISTS ARG_IMAGES)
    set(tool draw_${name})
    if(NOT TARGET ${tool})
      add_executable(${tool} ${PROJECT_SOURCE_DIR}/assets/${name}.cpp ${PROJECT_SOURCE_DIR}/assets/draw_main.cpp)
      target_include_directories(${tool} PRIVATE ${PROJECT_SOURCE_DIR}/assets)
      target_link_libraries(${tool} PRIVATE Qt6::Gui)
    endif()
    set(png ${CMAKE_CURRENT_BINARY_DIR}/images/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/images
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:${tool}> ${png}
      DEPENDS ${tool}
      COMMENT "Drawing ${name}.png"
      VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  # A target may draw images in more than one call: each call gets a resource of its own.
  get_property(sets TARGET ${ARG_TARGET} PROPERTY KELVARO_DRAWN_IMAGE_SETS)
  if(NOT sets)
    set(sets 0)
  endif()
  math(EXPR sets "${sets} + 1")
  set_property(TARGET ${ARG_TARGET} PROPERTY KELVARO_DRAWN_IMAGE_SETS ${sets})
  set(resource "${ARG_TARGET}_images")
  if(sets GREATER 1)
    string(APPEND resource "_${sets}")
  endif()
  qt_add_resources(${ARG_TARGET} "${resource}"
    PREFIX /images
    BASE ${CMAKE_CURRENT_BINARY_DIR}/images
    FILES ${pngs})
endfunction()
