# Image libraries. Natively these are Debian's packages; for the Windows build the setup script installs static
# MinGW builds of zlib, libpng and libjpeg-turbo into a prefix that the toolchain file puts on CMAKE_PREFIX_PATH.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# GoogleTest: built from Debian's sources in both builds, so the Windows tests are real Windows programs.
if(OMBREL_TESTS AND NOT TARGET gtest)
  set(OMBREL_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${OMBREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
