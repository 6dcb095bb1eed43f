# cmake -DHEADER=copyright.in -DLICENSES=Licenses.txt -DOUT=copyright -P make_copyright.cmake
#
# Fills {{LICENSES}} of the header with the text of Licenses.txt as the
# continuation lines of a copyright-format field: each line indented by one
# space, an empty line written as " .". (Whole-string edits: the text holds
# semicolons, which a CMake list would split at.)
cmake_minimum_required(VERSION 3.25)
file(READ ${LICENSES} body)
string(REGEX REPLACE "[ \t]+\n" "\n" body "${body}")
string(REGEX REPLACE "\n+$" "" body "${body}")
string(REPLACE "\n" "\n " body " ${body}")
# An empty line is now a lone space; two passes reach neighbouring ones too.
foreach(pass 1 2)
  string(REPLACE "\n \n" "\n .\n" body "${body}")
endforeach()
file(READ ${HEADER} header)
string(REPLACE "{{LICENSES}}" "${body}" result "${header}")
file(WRITE ${OUT} "${result}")
