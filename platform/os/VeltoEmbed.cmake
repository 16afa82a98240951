# Build steps that put data into executables for the OS layer to find:
#
# velto_add_version_info(<target> [FILE_VERSION a.b.c.d] [PRODUCT_VERSION a.b.c.d]
#     [COMPANY_NAME text] [FILE_DESCRIPTION text] [INTERNAL_NAME text]
#     [LEGAL_COPYRIGHT text] [ORIGINAL_FILENAME text] [PRODUCT_NAME text]
#     [FILE_FLAGS n])
#   Generates the target's version-information block (VS_VERSIONINFO) and
#   links it into its ".velto_version" section, where GetFileVersionInfoA
#   reads it. The versions default to the project version, the names to the
#   target's.
#
# velto_add_resources(<target> [ANCHOR <function>] [TYPE <type>] <name> <file>
#     [<name> <file>]... [TYPE <type> <name> <file>...])
#   Links the files into the executable as resources that FindResourceA
#   finds by name and type. TYPE applies to the pairs after it (RCDATA by
#   default); CURSOR, BITMAP, ICON, STRING and RCDATA are the numbered
#   Windows types, "#n" is a number, anything else a type name. A static
#   library's resources reach a program only when code of the program
#   calls the ANCHOR function (void <function>(), defined with them).
#
# Both must be called in the directory that declares <target>.

set(VELTO_EMBED_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET velto_version_info_gen)
  add_executable(velto_version_info_gen ${PROJECT_SOURCE_DIR}/tools/version_info_gen.cpp)
  target_link_libraries(velto_version_info_gen PRIVATE velto_platform_os)
endif()

# A quoted string for C++ or the assembler: backslashes and quotes escaped.
function(_velto_quote out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(velto_add_version_info target)
  cmake_parse_arguments(VI "" "FILE_VERSION;PRODUCT_VERSION;COMPANY_NAME;FILE_DESCRIPTION;INTERNAL_NAME;LEGAL_COPYRIGHT;ORIGINAL_FILENAME;PRODUCT_NAME;FILE_FLAGS" "" ${ARGN})
  if(NOT VI_FILE_VERSION)
    set(VI_FILE_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT VI_PRODUCT_VERSION)
    set(VI_PRODUCT_VERSION ${VI_FILE_VERSION})
  endif()
  if(NOT DEFINED VI_FILE_DESCRIPTION)
    set(VI_FILE_DESCRIPTION ${target})
  endif()
  if(NOT DEFINED VI_INTERNAL_NAME)
    set(VI_INTERNAL_NAME ${target})
  endif()
  if(NOT DEFINED VI_ORIGINAL_FILENAME)
    set(VI_ORIGINAL_FILENAME "$<TARGET_FILE_NAME:${target}>")
  endif()
  if(NOT DEFINED VI_PRODUCT_NAME)
    set(VI_PRODUCT_NAME ${PROJECT_NAME})
  endif()
  if(NOT VI_FILE_FLAGS)
    set(VI_FILE_FLAGS 0)
  endif()
  # Text versions as the usual string items show them, all four parts.
  set(_parts ${VI_FILE_VERSION})
  string(REPLACE "." ";" _parts "${_parts}")
  list(LENGTH _parts _n)
  while(_n LESS 4)
    list(APPEND _parts 0)
    list(LENGTH _parts _n)
  endwhile()
  string(JOIN "." _file_text ${_parts})
  set(_parts ${VI_PRODUCT_VERSION})
  string(REPLACE "." ";" _parts "${_parts}")
  list(LENGTH _parts _n)
  while(_n LESS 4)
    list(APPEND _parts 0)
    list(LENGTH _parts _n)
  endwhile()
  string(JOIN "." _product_text ${_parts})

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_embed)
  set(bin ${dir}/version_info.bin)
  set(src ${dir}/version_info_section.cpp)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND velto_version_info_gen --out ${bin}
      --file-version ${VI_FILE_VERSION} --product-version ${VI_PRODUCT_VERSION}
      --flags ${VI_FILE_FLAGS}
      --string "CompanyName=${VI_COMPANY_NAME}"
      --string "FileDescription=${VI_FILE_DESCRIPTION}"
      --string "FileVersion=${_file_text}"
      --string "InternalName=${VI_INTERNAL_NAME}"
      --string "LegalCopyright=${VI_LEGAL_COPYRIGHT}"
      --string "OriginalFilename=${VI_ORIGINAL_FILENAME}"
      --string "ProductName=${VI_PRODUCT_NAME}"
      --string "ProductVersion=${_product_text}"
    DEPENDS velto_version_info_gen
    COMMENT "Version information for ${target}"
    VERBATIM)
  _velto_quote(q_bin "${bin}")
  string(REPLACE "\\" "\\\\" q_bin_cxx "${q_bin}")
  string(REPLACE "\"" "\\\"" q_bin_cxx "${q_bin_cxx}")
  file(CONFIGURE OUTPUT ${src} CONTENT "// Generated: puts ${target}'s version-information block into its section.
__asm__(\".pushsection .velto_version,\\\"a\\\",@progbits\\n\"
        \".balign 4\\n\"
        \".incbin ${q_bin_cxx}\\n\"
        \".popsection\\n\");
" @ONLY)
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${bin})
  target_sources(${target} PRIVATE ${src} ${bin})
endfunction()

function(velto_add_resources target)
  get_property(_calls TARGET ${target} PROPERTY VELTO_RESOURCE_CALLS)
  if(NOT _calls)
    set(_calls 0)
  endif()
  math(EXPR _next "${_calls} + 1")
  set_property(TARGET ${target} PROPERTY VELTO_RESOURCE_CALLS ${_next})
  string(MAKE_C_IDENTIFIER "velto_res_${target}_${_calls}" prefix)

  set(type "#10")
  set(anchor "")
  set(asm "")
  set(decls "")
  set(table "")
  set(deps "")
  set(i 0)
  set(args ${ARGN})
  list(LENGTH args count)
  set(k 0)
  while(k LESS count)
    list(GET args ${k} word)
    if(word STREQUAL "ANCHOR")
      math(EXPR k "${k} + 1")
      list(GET args ${k} anchor)
      math(EXPR k "${k} + 1")
      continue()
    endif()
    if(word STREQUAL "TYPE")
      math(EXPR k "${k} + 1")
      list(GET args ${k} type)
      if(type STREQUAL "CURSOR")
        set(type "#1")
      elseif(type STREQUAL "BITMAP")
        set(type "#2")
      elseif(type STREQUAL "ICON")
        set(type "#3")
      elseif(type STREQUAL "STRING")
        set(type "#6")
      elseif(type STREQUAL "RCDATA")
        set(type "#10")
      endif()
      math(EXPR k "${k} + 1")
      continue()
    endif()
    math(EXPR k1 "${k} + 1")
    if(k1 GREATER_EQUAL count)
      message(FATAL_ERROR "velto_add_resources: resource ${word} has no file")
    endif()
    list(GET args ${k1} file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND deps ${file})
    set(sym "${prefix}_${i}")
    _velto_quote(q_file "${file}")
    string(REPLACE "\\" "\\\\" q_file_cxx "${q_file}")
    string(REPLACE "\"" "\\\"" q_file_cxx "${q_file_cxx}")
    string(APPEND asm "        \".globl ${sym}_begin\\n.hidden ${sym}_begin\\n.globl ${sym}_end\\n.hidden ${sym}_end\\n\"
        \".balign 16\\n${sym}_begin:\\n.incbin ${q_file_cxx}\\n${sym}_end:\\n\"
")
    string(APPEND decls "extern \"C\" const unsigned char ${sym}_begin[];
extern \"C\" const unsigned char ${sym}_end[];
")
    _velto_quote(q_type "${type}")
    _velto_quote(q_name "${word}")
    string(APPEND table "    {${q_type}, ${q_name}, ${sym}_begin, ${sym}_end},
")
    math(EXPR i "${i} + 1")
    math(EXPR k "${k} + 2")
  endwhile()

  set(anchor_def "")
  if(anchor)
    set(anchor_def "void ${anchor}() {}\n")
  endif()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_embed/${prefix}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Generated: links resources into ${target} and registers them.
#include \"platform/os/resources.h\"

__asm__(\".pushsection .rodata.velto_resources,\\\"a\\\",@progbits\\n\"
${asm}        \".popsection\\n\");

${decls}
namespace {
const TLinkedResource kResources[] = {
${table}};
const os::TResourceRegistrar kRegistrar(kResources, sizeof kResources / sizeof kResources[0]);
}  // namespace
@anchor_def@" @ONLY)
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS "${deps}")
  target_sources(${target} PRIVATE ${src})
  target_link_libraries(${target} PRIVATE velto_platform_os)
endfunction()
