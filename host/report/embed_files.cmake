# Turns the report's page files into one C++ source at build time, so the
# page is edited (and linted) as HTML, CSS and JavaScript while the program
# stays one file with nothing to find at run time.
#   cmake -DOUTPUT=page_files.cc -DNAMESPACE=mgdump::report -DFILES="a.html;b.css" -P embed_files.cmake
# Each file becomes `std::string_view NAME()`, NAME its name with '.' as '_'.
set(text "// Generated from the files of host/report/page by embed_files.cmake: edit those.\n")
string(APPEND text "#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  string(REPLACE "." "_" name ${name})
  file(READ ${file} bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  # Bytes, not a string literal: no length limit, no escaping to get right.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  string(REGEX REPLACE "(('[^']*',){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "\nnamespace {\nconstexpr char ${name}_bytes[] = {\n    ${bytes}'\\0'};\n}  // namespace\n")
  string(APPEND text "std::string_view ${name}() { return {${name}_bytes, ${size}}; }\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
# Written only when it changes, so an unchanged page recompiles nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
