# The program's own definitions of the web engine's calls stay inside it:
# none of the WebKit, JavaScriptCore and libsoup names may be defined among
# the symbols it exports, or the libraries' calls among themselves would go
# through them. Run as
#   cmake -DPROGRAM=<pelkora> -DREADELF=<readelf> -P program_symbols.cmake
execute_process(COMMAND ${READELF} --dyn-syms --wide ${PROGRAM}
  OUTPUT_VARIABLE exported RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf could not read ${PROGRAM}")
endif()
execute_process(COMMAND ${READELF} --syms --wide ${PROGRAM} OUTPUT_VARIABLE all)
# The check means something only while the program has such definitions.
if(NOT all MATCHES "FUNC +[A-Z]+ +DEFAULT +[0-9]+ webkit_web_view_load_uri")
  message(FATAL_ERROR "${PROGRAM} holds no definition of webkit_web_view_load_uri of its own")
endif()
string(REPLACE "\n" ";" lines "${exported}")
set(leaked "")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name; an undefined one is "UND".
  if(line MATCHES "FUNC +[A-Z]+ +[A-Z]+ +[0-9]+ +((jsc|soup|webkit)_[A-Za-z0-9_]+)")
    list(APPEND leaked ${CMAKE_MATCH_1})
  endif()
endforeach()
if(leaked)
  list(JOIN leaked " " names)
  message(FATAL_ERROR "exported by the program: ${names}")
endif()
