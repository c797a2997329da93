# calmora_embed_text(TARGET <name> SYMBOL <c++ name> FILE <path>)
# Turns a text file into a generated C++ source defining
#   extern const std::string_view <SYMBOL>;
# in namespace calmora::embedded, and adds it to TARGET.
set(CALMORA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(calmora_embed_text)
  cmake_parse_arguments(E "" "TARGET;SYMBOL;FILE" "" ${ARGN})
  get_filename_component(abs ${E_FILE} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${E_SYMBOL}
            -P ${CALMORA_EMBED_SCRIPT}
    DEPENDS ${abs} ${CALMORA_EMBED_SCRIPT}
    COMMENT "Embedding ${E_FILE}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${out})
endfunction()
