# Images are drawn at build time by small programs in assets/ and compiled in as Qt resources.
#   kelvaro_drawn_images(TARGET <target> IMAGES <name>...)
# Each <name> has its drawing code in assets/<name>.cpp (a function `QImage drawImage()`);
# the picture is available to the target as ":/images/<name>.png". One call per target, naming all of
# its images.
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
  qt_add_resources(${ARG_TARGET} "${ARG_TARGET}_images"
    PREFIX /images
    BASE ${CMAKE_CURRENT_BINARY_DIR}/images
    FILES ${pngs})
endfunction()
