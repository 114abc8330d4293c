# One static library per layer, with one-way links that the build enforces.
#
# A layer's headers are included as "<folder>/X.h". The source root is on no
# layer's include path: each layer gets an include root of its own holding
# only its folder (a link in the build tree), and a target reaches another
# layer's headers only by linking that layer. An include of a layer the
# target does not link fails to compile.
set(QOR_LAYER_ROOTS ${PROJECT_BINARY_DIR}/layer-roots)

# qor_folder_root(VAR) sets VAR to an include root holding only the calling
# folder, for the programs outside the layers (tools, stand-ins) whose headers
# are included as "<folder>/...": they too reach a layer only by linking it.
function(qor_folder_root var)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${QOR_LAYER_ROOTS}/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# qor_add_layer(NAME SOURCES... [PUBLIC deps...] [PRIVATE deps...])
# makes the static library qor_NAME from the sources of the calling folder.
function(qor_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "SOURCES;PUBLIC;PRIVATE")
  qor_folder_root(root)
  add_library(qor_${name} STATIC ${L_SOURCES})
  target_include_directories(qor_${name} PUBLIC ${root})
  target_link_libraries(qor_${name} PUBLIC ${L_PUBLIC} PRIVATE qor_flags ${L_PRIVATE})
  # Nothing of a layer is exported from the shared library but the six exports.
  target_compile_options(qor_${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  set_property(GLOBAL APPEND PROPERTY QOR_LAYERS qor_${name})
endfunction()
