# SPDX-License-Identifier: Apache-2.0
# The pieces of `zobr relocate`, with the tool's relocate library; without
# the tool there is nothing to test, and the test says so.
if(TARGET zobr_relocate)
  target_link_libraries(relocate_test PRIVATE zobr_relocate)
else()
  target_compile_definitions(relocate_test PRIVATE ZOBR_NO_RELOCATE=1)
endif()
