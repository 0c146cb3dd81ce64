# velk_embed_directory(<library> <directory> <function> [DEPENDS <files or targets...>])
#   A static library holding every file under <directory>, Brotli-compressed at build time by
#   velk_embed_assets, reachable through
#     std::span<const velk::shell::EmbeddedAsset> velk::shell::embedded::<function>();
#   The table is regenerated whenever anything in DEPENDS changes.
function(velk_embed_directory library directory function)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${library}_table.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND velk_embed_assets ${directory} ${out} ${function}
    DEPENDS velk_embed_assets ${ARG_DEPENDS}
    COMMENT "Embedding ${directory}"
    VERBATIM)
  add_library(${library} STATIC ${out})
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${library} PUBLIC velk_shell_assets)
endfunction()
