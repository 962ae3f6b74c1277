# SPDX-License-Identifier: Apache-2.0
# The dump's number rendering is the tool's own code (tools/commands/text.cpp); its
# test compiles it in.
target_sources(java_numbers_corpus_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/commands/text.cpp)
target_include_directories(java_numbers_corpus_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/commands)
