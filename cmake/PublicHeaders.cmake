# The headers a host includes, and where each one goes under the single
# include/dxsdmstep/ folder. Everything else in src/ is internal.
#
# A public header includes another public header by its installed path,
#   #include "dxsdmstep/platform/sdai/model.h"
# which resolves from PREFIX/include in an installed copy and, in the build
# tree, from the staging folder below, which mirrors the installed layout
# with links to the sources. Hosts write <dxsdmstep/...>. A public header
# includes no internal one: each is compiled alone from the staging folder
# (tests/CMakeLists.txt). The library's own sources and tests may keep the
# source paths ("platform/sdai/model.h"): the links lead to the same files,
# which #pragma once takes as one.
#
# Mapping: src/api/NAME.h and src/validate/NAME.h install as dxsdmstep/NAME.h
# (every header there is public but for *_internal.h); the headers listed
# here keep their source path (src/exchange/X.h -> dxsdmstep/exchange/X.h).

set(DXSDMSTEP_LISTED_PUBLIC_HEADERS
  platform/export.h
  platform/sdai/aggregate.h
  platform/sdai/arena.h
  platform/sdai/dictionary.h
  platform/sdai/error.h
  platform/sdai/express_loader.h
  platform/sdai/model.h
  platform/sdai/primitive_type.h
  platform/sdai/reverse_index.h
  platform/sdai/schema_path.h
  platform/sdai/sdai.h
  platform/sdai/string.h
  platform/sdai/text_sink.h
  platform/sdai/values.h
  platform/sys/collections.h
  platform/sys/hash.h
  platform/sys/unicode_string.h
  exchange/exchange_structure.h
  exchange/read_entry_points.h
  header/file_anchor.h
  header/file_description.h
  header/file_entity_instance.h
  header/file_header.h
  header/file_name.h
  header/file_schema.h
  header/file_schema_version.h
  codec/step_string_codec.h
  express/diagnostic.h
  express/eval_value.h
  express/evaluator.h
  express/front_end.h
  express/schema_tree.h
  express/syntax_tree.h
  express/tree_text.h
  express/words.h
  shortnames/short_names.h
  reader/reporter.h)

set(DXSDMSTEP_FLAT_PUBLIC_AREAS api validate)

set(DXSDMSTEP_STAGED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# DXSDMSTEP_PUBLIC_HEADERS: source paths (relative to src/);
# DXSDMSTEP_PUBLIC_HEADER_DESTS: the matching paths under dxsdmstep/.
set(DXSDMSTEP_PUBLIC_HEADERS)
set(DXSDMSTEP_PUBLIC_HEADER_DESTS)
foreach(header ${DXSDMSTEP_LISTED_PUBLIC_HEADERS})
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
    message(FATAL_ERROR "public header src/${header} does not exist")
  endif()
  list(APPEND DXSDMSTEP_PUBLIC_HEADERS ${header})
  list(APPEND DXSDMSTEP_PUBLIC_HEADER_DESTS ${header})
endforeach()
foreach(area ${DXSDMSTEP_FLAT_PUBLIC_AREAS})
  file(GLOB flat RELATIVE ${PROJECT_SOURCE_DIR}/src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${area}/*.h)
  list(SORT flat)
  foreach(header ${flat})
    if(header MATCHES "_internal\\.h$")
      continue()
    endif()
    get_filename_component(name ${header} NAME)
    list(APPEND DXSDMSTEP_PUBLIC_HEADERS ${header})
    list(APPEND DXSDMSTEP_PUBLIC_HEADER_DESTS ${name})
  endforeach()
endforeach()

set(seen)
foreach(dest ${DXSDMSTEP_PUBLIC_HEADER_DESTS})
  if(dest IN_LIST seen)
    message(FATAL_ERROR "two public headers install as dxsdmstep/${dest}")
  endif()
  list(APPEND seen ${dest})
endforeach()

# The staging folder is made anew at every configuration, so that a header
# that left the list leaves the folder too.
file(REMOVE_RECURSE ${DXSDMSTEP_STAGED_INCLUDE_DIR}/dxsdmstep)
foreach(header dest IN ZIP_LISTS DXSDMSTEP_PUBLIC_HEADERS DXSDMSTEP_PUBLIC_HEADER_DESTS)
  get_filename_component(dir ${DXSDMSTEP_STAGED_INCLUDE_DIR}/dxsdmstep/${dest} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${DXSDMSTEP_STAGED_INCLUDE_DIR}/dxsdmstep/${dest}
    SYMBOLIC)
endforeach()
