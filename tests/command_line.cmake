# SPDX-License-Identifier: Apache-2.0
# The tool's command line (argument files), tested on its own, when the
# tool is built.
if(TARGET zobr_command_line)
  target_link_libraries(command_line_test PRIVATE zobr_command_line)
else()
  target_compile_definitions(command_line_test PRIVATE ZOBR_NO_COMMAND_LINE=1)
endif()
