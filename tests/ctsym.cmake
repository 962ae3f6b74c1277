# SPDX-License-Identifier: Apache-2.0
# The ct.sym reader belongs to the tool's input layer: its test links it,
# and without the tool there is nothing to test.
if(TARGET zobr_inputs)
  target_link_libraries(ctsym_test PRIVATE zobr_inputs)
else()
  target_compile_definitions(ctsym_test PRIVATE ZOBR_NO_INPUTS=1)
endif()
