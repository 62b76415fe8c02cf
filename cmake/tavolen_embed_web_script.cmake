# Run by tavolen_embed_web_assets (cmake -P): compresses each file of
# SOURCE_DIR with BROTLI into WORK_DIR and writes OUTPUT, a C++ source with
# the compressed bytes and the table of entries.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(SORT files)
list(FIND files "index.html" entry_page)
if(entry_page EQUAL -1)
  message(FATAL_ERROR "no index.html in ${SOURCE_DIR}: the interface was not built")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(arrays "")
set(entries "")
set(index 0)
foreach(relative ${files})
  set(source ${SOURCE_DIR}/${relative})
  set(compressed ${WORK_DIR}/${index}.br)
  execute_process(COMMAND ${BROTLI} --best --force --output=${compressed} ${source}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "brotli failed on ${source}")
  endif()
  file(SIZE ${source} size)
  file(READ ${compressed} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR compressed_size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "alignas(16) const unsigned char kAsset${index}[] = {${bytes}};\n")
  string(APPEND entries
         "    {\"/${relative}\", ${size}u, {kAsset${index}, ${compressed_size}u}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated from ${SOURCE_DIR}; do not edit.
#include \"app/shell/embedded_assets.h\"

namespace tavolen::app {
namespace {
${arrays}
const EmbeddedAsset kAssets[] = {
${entries}};
}  // namespace

std::span<const EmbeddedAsset> embedded_web_assets() { return kAssets; }

}  // namespace tavolen::app
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
