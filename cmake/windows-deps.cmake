# What the Windows build takes from Debian's packages for Linux: GoogleTest built from its
# sources (/usr/src/googletest) with the cross compiler, and the header-only CLI11 and
# nlohmann-json. The headers are reached through a folder of their own, never through
# /usr/include, which holds the Linux C library's headers.
set(HALV_WINDOWS_HEADERS ${PROJECT_BINARY_DIR}/windows-headers)
file(MAKE_DIRECTORY ${HALV_WINDOWS_HEADERS})
foreach(dir CLI nlohmann)
  if(NOT EXISTS ${HALV_WINDOWS_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${HALV_WINDOWS_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${HALV_WINDOWS_HEADERS})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${HALV_WINDOWS_HEADERS})

# find_package() of the two finds these targets through an empty configuration.
set(_halv_configs ${PROJECT_BINARY_DIR}/windows-configs)
foreach(package CLI11 nlohmann_json)
  file(WRITE ${_halv_configs}/${package}/${package}Config.cmake
       "# ${package} for the Windows build: cmake/windows-deps.cmake made its target.\n")
  set(${package}_DIR ${_halv_configs}/${package} CACHE PATH "" FORCE)
endforeach()

if(HALV_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
