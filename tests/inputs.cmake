# SPDX-License-Identifier: Apache-2.0
# The tool's input layer, tested on its own, when the tool is built.
if(TARGET zobr_inputs)
  target_link_libraries(inputs_test PRIVATE zobr_inputs)
else()
  target_compile_definitions(inputs_test PRIVATE ZOBR_NO_INPUTS=1)
endif()
