# The dump fuzz target's check, built here with the dump's own sources so the
# test does not depend on the tool being configured.
set(ZOBR_DUMP_SOURCES cli.cpp dump.cpp attribute_decoders.cpp signature.cpp bytecode.cpp text.cpp)
list(TRANSFORM ZOBR_DUMP_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/tools/)
target_sources(dump_check_corpus_test PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/dump_target.cpp
  ${ZOBR_DUMP_SOURCES})
target_include_directories(dump_check_corpus_test PRIVATE ${CMAKE_SOURCE_DIR}/fuzz
  ${CMAKE_SOURCE_DIR}/tools)
