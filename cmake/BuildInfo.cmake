# The commit a build comes from, for every program's --version. Read from git at configure
# time; a source without git (a release tarball) says "unknown" unless HALV_COMMIT names it.
# The configure runs again whenever HEAD moves (a commit, checkout or rebase appends to HEAD's
# reflog), so the commit a program names is the one it was built from.
set(HALV_COMMIT "" CACHE STRING "Commit named by --version when the source has no git history")

set(HALV_BUILD_COMMIT "${HALV_COMMIT}")
find_package(Git QUIET)
if(HALV_BUILD_COMMIT STREQUAL "" AND GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE HALV_BUILD_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0)
    set(HALV_BUILD_COMMIT "")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute
                          --git-path logs/HEAD
                  OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result EQUAL 0 AND EXISTS "${head_log}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
  endif()
endif()
if(HALV_BUILD_COMMIT STREQUAL "")
  set(HALV_BUILD_COMMIT "unknown")
endif()
message(STATUS "halvic ${PROJECT_VERSION}, commit ${HALV_BUILD_COMMIT}")
