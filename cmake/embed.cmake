# kelvo_embed(<target> <function> <file>): compiles <file>'s bytes into <target> as
#   std::span<const std::uint8_t> <function>();   (a qualified name such as kelvo::shell::f)
# The source is regenerated whenever the file changes.
function(kelvo_embed target function file)
  string(MAKE_C_IDENTIFIER ${function} stem)
  set(out ${CMAKE_BINARY_DIR}/generated/embedded/${stem}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DFUNCTION=${function}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
