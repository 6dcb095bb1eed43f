# Include roots per layer.
#
# Sources name every header from the top of the tree ("client/dbx.h",
# "worker/WFWorker.h"), but no target has the top of the tree on its include
# path. Each folder gets an include root of its own in the build tree that
# holds a single link, <build>/include/<folder>/<folder> -> <source>/<folder>,
# and the folder's library exports that root. A target so sees the headers of
# its own folder and of the libraries it links, and nothing else: a client
# source that names a worker header fails to compile. The link keeps new
# headers visible without a new configure run.
set(WF_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# wf_export_headers(<target> <folder>): makes the include root of <folder>
# (a folder of the source root, e.g. client or tests) and adds it to the
# public include path of <target>.
function(wf_export_headers target folder)
  set(root ${WF_INCLUDE_ROOT}/${folder})
  set(link ${root}/${folder})
  set(dest ${CMAKE_SOURCE_DIR}/${folder})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(NOT current STREQUAL dest)
      file(REMOVE ${link})
    endif()
  endif()
  if(NOT IS_SYMLINK ${link})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${dest} ${link} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# wf_layer_probe(<target> OWN <header> HIDDEN <header or QT or QTGUI>...):
# compiles cmake/layer_probe.cpp with the usage requirements of <target>. The
# build fails when <target> does not see OWN or sees any HIDDEN header; QT
# stands for every Qt header, QTGUI for those of Qt Gui and Qt Widgets.
function(wf_layer_probe target)
  cmake_parse_arguments(ARG "" "OWN" "HIDDEN" ${ARGN})
  set(probe wf_layer_probe_${target})
  add_library(${probe} OBJECT ${CMAKE_SOURCE_DIR}/cmake/layer_probe.cpp)
  target_link_libraries(${probe} PRIVATE ${target})
  set_target_properties(${probe} PROPERTIES AUTOMOC OFF)
  set(defs "WF_PROBE_OWN=\"${ARG_OWN}\"")
  set(i 0)
  foreach(hidden ${ARG_HIDDEN})
    if(hidden STREQUAL "QT")
      list(APPEND defs WF_PROBE_NO_QT)
    elseif(hidden STREQUAL "QTGUI")
      list(APPEND defs WF_PROBE_NO_QTGUI)
    else()
      list(APPEND defs "WF_PROBE_HIDDEN_${i}=\"${hidden}\"")
      math(EXPR i "${i} + 1")
    endif()
  endforeach()
  if(i GREATER 6)
    message(FATAL_ERROR "wf_layer_probe: cmake/layer_probe.cpp checks at most 6 headers")
  endif()
  target_compile_definitions(${probe} PRIVATE ${defs})
endfunction()
