# tavolen_embed_web_assets(<target> SOURCE_DIR <dir>)
#
# Compiles every file under <dir> into the static library <target>: each
# file is compressed with Brotli at build time and the compressed bytes are
# written into a generated source that defines
# tavolen::app::embedded_web_assets() (see app/shell/embedded_assets.h).
# Keys are absolute paths below <dir>: "/index.html", "/assets/app.js".
find_program(TAVOLEN_BROTLI_PROGRAM brotli REQUIRED)

function(tavolen_embed_web_assets target)
  cmake_parse_arguments(ARG "" "SOURCE_DIR" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ARG_SOURCE_DIR}/*)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${ARG_SOURCE_DIR} -DOUTPUT=${output}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${target}_brotli
            -DBROTLI=${TAVOLEN_BROTLI_PROGRAM}
            -P ${PROJECT_SOURCE_DIR}/cmake/tavolen_embed_web_script.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/tavolen_embed_web_script.cmake
    COMMENT "Compressing and embedding the interface from ${ARG_SOURCE_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${output})
  target_link_libraries(${target} PUBLIC tavolen_app_shell)
endfunction()
