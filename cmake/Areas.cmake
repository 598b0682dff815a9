# One static library per area of src/, each compiled against an include root
# of its own that shows only its folder and the folders of the areas it
# depends on (symbolic links under the build folder). An include of a header
# from a higher layer, or one that would close a circle, finds no file and
# the build stops there. Areas are declared bottom-up: an area may name only
# areas declared before it.
#
#   vantrel_area(NAME FOLDER [DEPS area...] [LIBS target...] [EXCLUDE folder...])
#
# NAME is the area's short name (target vantrel_<NAME>), FOLDER its folder
# below src/, DEPS the areas whose headers it includes, LIBS outside
# libraries, EXCLUDE sub-folders that form areas of their own.

add_library(vantrel_build_options INTERFACE)
target_compile_definitions(vantrel_build_options INTERFACE TOML_EXCEPTIONS=0)

set(VANTREL_AREAS "")
set(VANTREL_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

function(vantrel_area name folder)
  cmake_parse_arguments(A "" "" "DEPS;LIBS;EXCLUDE" ${ARGN})

  # Folders visible to this area: its own and, transitively, its deps'.
  set(folders ${folder})
  foreach(dep IN LISTS A_DEPS)
    if(NOT dep IN_LIST VANTREL_AREAS)
      message(FATAL_ERROR "area ${name}: ${dep} is not declared before it")
    endif()
    list(APPEND folders ${VANTREL_AREA_FOLDERS_${dep}})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  set(VANTREL_AREA_FOLDERS_${name} ${folders} PARENT_SCOPE)

  set(root ${VANTREL_INCLUDE_ROOTS}/${name})
  file(REMOVE_RECURSE ${root})
  set(linked "")
  foreach(f IN LISTS folders)
    # A folder inside one already linked is visible through that link.
    set(covered FALSE)
    foreach(l IN LISTS linked)
      string(FIND "${f}/" "${l}/" at)
      if(at EQUAL 0)
        set(covered TRUE)
      endif()
    endforeach()
    if(covered)
      continue()
    endif()
    get_filename_component(parent ${root}/${f} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${f} ${root}/${f} SYMBOLIC)
    list(APPEND linked ${f})
  endforeach()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/${folder}/${ex}/")
  endforeach()
  # Operating-system specific units are named *_posix.cpp and *_win.cpp; a
  # build compiles the ones of its target system only.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
  endif()
  if(sources)
    add_library(vantrel_${name} STATIC ${sources})
    target_include_directories(vantrel_${name} PRIVATE ${root})
    target_link_libraries(vantrel_${name} PRIVATE vantrel_build_options vantrel_warnings ${A_LIBS})
    foreach(dep IN LISTS A_DEPS)
      target_link_libraries(vantrel_${name} PRIVATE vantrel_${dep})
    endforeach()
  else()
    # Headers only (so far): nothing to compile, its deps still link.
    add_library(vantrel_${name} INTERFACE)
    foreach(dep IN LISTS A_DEPS)
      target_link_libraries(vantrel_${name} INTERFACE vantrel_${dep})
    endforeach()
  endif()

  set(VANTREL_AREAS ${VANTREL_AREAS} ${name} PARENT_SCOPE)
endfunction()
