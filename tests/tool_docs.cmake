# SPDX-License-Identifier: Apache-2.0
# The tool's documents: zobr(1), made from the README's command reference,
# is valid roff, dated, fits 80 columns in its synopsis, has SEE ALSO and
# names every command and option that the tool's own help lists; the bash
# completion offers them and their values.
if(TARGET zobr_man)
  add_test(NAME man_page_names_every_command_and_option
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/check_man_page.sh" $<TARGET_FILE:zobr_cli>
            "${PROJECT_BINARY_DIR}/zobr.1" "${PROJECT_SOURCE_DIR}/cmake/debian/changelog")
  set_tests_properties(man_page_names_every_command_and_option PROPERTIES SKIP_RETURN_CODE 77)
endif()
if(ZOBR_TOOLS AND NOT WIN32)
  add_test(NAME bash_completion_offers_commands_options_and_files
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/check_completion.sh" $<TARGET_FILE:zobr_cli>
            "${PROJECT_SOURCE_DIR}/tools/zobr.bash-completion" "${PROJECT_SOURCE_DIR}/tests/golden")
endif()
