# SPDX-License-Identifier: Apache-2.0
# The .def that Microsoft's toolchain uses cannot be tried with it here; an
# MS-compatible linker at least shows that it exports the decorated name.
find_program(ZOBR_CLANG clang)
find_program(ZOBR_LLD_LINK lld-link)
find_program(ZOBR_LLVM_READOBJ llvm-readobj)
if(ZOBR_CLANG AND ZOBR_LLD_LINK AND ZOBR_LLVM_READOBJ)
  add_test(NAME msvc_def_export COMMAND bash "${PROJECT_SOURCE_DIR}/tests/win/check-msvc-def.sh"
    "${ZOBR_CLANG}" "${ZOBR_LLD_LINK}" "${ZOBR_LLVM_READOBJ}"
    "${PROJECT_SOURCE_DIR}/export/zobr.msvc.def" "${PROJECT_BINARY_DIR}/msvc-def")
else()
  message(STATUS "*** no clang, lld-link or llvm-readobj: the MSVC .def is not checked ***")
endif()
