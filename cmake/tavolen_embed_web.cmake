# tavolen_embed_web_assets(<target> SOURCE_DIR <dir> DEPENDS <files>...)
#
# Compiles every file under <dir> into the static library <target>: each
# file is compressed with Brotli at build time and the compressed bytes are
# written into a generated source that defines
# tavolen::app::embedded_web_assets() (see app/shell/embedded_assets.h).
# Keys are absolute paths below <dir>: "/index.html", "/assets/app.js".
# <dir> is itself made during the build (its file names carry content
# hashes), so the files are read when the step runs and the step reruns when
# one of DEPENDS (the step that makes <dir>) changes. The generated source is
# only rewritten when its text changes, so an unchanged interface compiles
# nothing again.
find_program(TAVOLEN_BROTLI_PROGRAM brotli REQUIRED)

function(tavolen_embed_web_assets target)
  cmake_parse_arguments(ARG "" "SOURCE_DIR" "DEPENDS" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${ARG_SOURCE_DIR} -DOUTPUT=${output}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${target}_brotli
            -DBROTLI=${TAVOLEN_BROTLI_PROGRAM}
            -P ${PROJECT_SOURCE_DIR}/cmake/tavolen_embed_web_script.cmake
    DEPENDS ${ARG_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/tavolen_embed_web_script.cmake
    COMMENT "Compressing and embedding the interface from ${ARG_SOURCE_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${output})
  target_link_libraries(${target} PUBLIC tavolen_app_shell)
endfunction()
