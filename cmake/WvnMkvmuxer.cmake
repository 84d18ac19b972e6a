# libwebm's muxer (mkvmuxer), compiled from Debian's libwebm source package into a static library
# of the build tree. libwebm-dev ships only the parser's headers, and the shared libwebm's C++ ABI
# is not one to rely on; scripts/install-deps.sh fetches and unpacks the source package.
#
# Gives the target wvn_mkvmuxer; its include folder is the package's root ("mkvmuxer/mkvmuxer.h").
set(WVN_LIBWEBM_VERSION 1.0.0.29-1)
set(WVN_LIBWEBM_SOURCE_DIR /usr/local/src/libwebm-${WVN_LIBWEBM_VERSION}
    CACHE PATH "Unpacked Debian libwebm source package (scripts/install-deps.sh)")

if(NOT EXISTS ${WVN_LIBWEBM_SOURCE_DIR}/mkvmuxer/mkvmuxer.h OR
   NOT EXISTS ${WVN_LIBWEBM_SOURCE_DIR}/debian/changelog)
  message(FATAL_ERROR "libwebm's source package ${WVN_LIBWEBM_VERSION} is not in "
                      "${WVN_LIBWEBM_SOURCE_DIR}: run scripts/install-deps.sh")
endif()
# The first changelog line names the package's version: "libwebm (1.0.0.29-1) unstable; ...".
file(STRINGS ${WVN_LIBWEBM_SOURCE_DIR}/debian/changelog wvn_libwebm_head LIMIT_COUNT 1)
if(NOT wvn_libwebm_head MATCHES "^libwebm \\(([^)]+)\\)" OR
   NOT CMAKE_MATCH_1 STREQUAL WVN_LIBWEBM_VERSION)
  message(FATAL_ERROR "${WVN_LIBWEBM_SOURCE_DIR} holds libwebm '${CMAKE_MATCH_1}', "
                      "the build is made for ${WVN_LIBWEBM_VERSION}")
endif()

add_library(wvn_mkvmuxer STATIC
    ${WVN_LIBWEBM_SOURCE_DIR}/mkvmuxer/mkvmuxer.cc
    ${WVN_LIBWEBM_SOURCE_DIR}/mkvmuxer/mkvmuxerutil.cc
    ${WVN_LIBWEBM_SOURCE_DIR}/mkvmuxer/mkvwriter.cc)
# Hidden: the system's shared libwebm exports the same names, and a library that links this copy
# must keep its calls on it.
set_target_properties(wvn_mkvmuxer PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/third_party)
target_compile_definitions(wvn_mkvmuxer PRIVATE
    __STDC_CONSTANT_MACROS __STDC_FORMAT_MACROS __STDC_LIMIT_MACROS)
target_include_directories(wvn_mkvmuxer SYSTEM PUBLIC ${WVN_LIBWEBM_SOURCE_DIR})
