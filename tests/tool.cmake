# SPDX-License-Identifier: Apache-2.0
# `zobr name` must reach the class name through libzobr.so's export, as a
# host program does, although the tool also links the static model.
if(ZOBR_TOOLS AND NOT WIN32)
  add_test(NAME zobr_name_calls_the_shared_library
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/check_tool_links.sh" $<TARGET_FILE:zobr_cli>
            "${CMAKE_CURRENT_SOURCE_DIR}/golden/Sample.class")
endif()
