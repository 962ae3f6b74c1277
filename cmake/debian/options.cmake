# SPDX-License-Identifier: Apache-2.0
# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # CPack would put the project's one-line summary in front of every
  # package's description as its synopsis; without it, the first line of
  # each package's own description is its synopsis.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
