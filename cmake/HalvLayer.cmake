# halv_layer(<target> [DIRS <folder>...] [HEADERS <header>...] [EXCLUDE <header>...])
#
# Gives <target> an include folder of its own in the build tree that holds only the headers
# it owns: every *.h directly in each DIRS folder (not in its subfolders: store/plan belongs
# to halv_plan, not to halv_store), plus the single HEADERS, minus EXCLUDE. Paths are relative
# to src/ and keep that form inside the folder, so code includes "store/format.h" as before.
# The folder is PUBLIC, so a target sees exactly the headers of the libraries it links, down
# the link graph; a header of a layer it does not link is simply not there, and the compiler
# stops with "No such file". Without DIRS and HEADERS the target owns its own folder.
#
# The entries are symbolic links on hosts that have them, copies on a Windows host (where
# configure_file re-runs the configure when a header changes). Nothing here depends on the
# target platform, so the same rule holds in a cross build.
function(halv_layer target)
  cmake_parse_arguments(L "" "" "DIRS;HEADERS;EXCLUDE" ${ARGN})
  if(NOT L_DIRS AND NOT L_HEADERS)
    file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    set(L_DIRS ${here})
  endif()
  set(headers ${L_HEADERS})
  foreach(dir ${L_DIRS})
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
    list(APPEND headers ${found})
  endforeach()
  if(L_EXCLUDE)
    list(REMOVE_ITEM headers ${L_EXCLUDE})
  endif()
  if(NOT headers)
    message(FATAL_ERROR "halv_layer(${target}): no headers in ${L_DIRS} ${L_HEADERS}")
  endif()

  # Nothing lingers that the target no longer owns. Links are made afresh (a link's time is
  # its header's); copies that are still wanted stay, so that a configure rebuilds nothing.
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  if(CMAKE_HOST_WIN32)
    file(GLOB_RECURSE present RELATIVE ${root} ${root}/*)
    list(REMOVE_ITEM present ${headers})
    foreach(stale ${present})
      file(REMOVE ${root}/${stale})
    endforeach()
  else()
    file(REMOVE_RECURSE ${root})
  endif()
  foreach(header ${headers})
    set(source ${PROJECT_SOURCE_DIR}/src/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "halv_layer(${target}): ${source} does not exist")
    endif()
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    if(CMAKE_HOST_WIN32)
      configure_file(${source} ${root}/${header} COPYONLY)
    else()
      file(CREATE_LINK ${source} ${root}/${header} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
