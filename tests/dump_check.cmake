# SPDX-License-Identifier: Apache-2.0
# zobr dump's own glue (the listings through a TextSink, and the tool's
# listing made again in its turn) needs the tool's dump library; without the
# tool there is nothing to check, and the test says so.
if(TARGET zobr_dump_lib)
  target_link_libraries(dump_sink_test PRIVATE zobr_dump_lib)
else()
  target_compile_definitions(dump_sink_test PRIVATE ZOBR_NO_DUMP=1)
endif()
