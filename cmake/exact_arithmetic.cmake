# The pictures, the sound and the built data are fixed to the bit by their arithmetic, so every
# target is compiled to carry it out as written, whatever CXXFLAGS the environment brings:
# no fused multiply-add (which rounds once where the show rounds twice) and none of the
# fast-math rewrites. The options below are directory options, which CMake places after
# CMAKE_CXX_FLAGS and its per-configuration flags, so they win over them.

set(_qm_exact_flags
  -ffp-contract=off
  -fno-fast-math -fno-unsafe-math-optimizations -fno-associative-math -fno-reciprocal-math
  -fno-finite-math-only -fsigned-zeros -ftrapping-math -fno-cx-limited-range)
# A compiler without one of them (clang has no -fno-cx-limited-range; it keeps the full range
# unless fast-math is on) goes without it.
include(CheckCXXCompilerFlag)
set(QM_EXACT_ARITHMETIC_FLAGS)
foreach(_flag ${_qm_exact_flags})
  string(MAKE_C_IDENTIFIER "QM_CXX_HAS${_flag}" _has)
  check_cxx_compiler_flag(${_flag} ${_has})
  if(${_has})
    list(APPEND QM_EXACT_ARITHMETIC_FLAGS ${_flag})
  endif()
endforeach()

# Fast-math asked for outright (-ffast-math, -Ofast) stops the configuration: the options above
# would quietly undo it, and the person asking should know it is not taken.
function(quillmere_refuse_fast_math)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
  separate_arguments(_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_config}}")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${_flags} -dM -E -x c++ /dev/null
    OUTPUT_VARIABLE _defines ERROR_QUIET RESULT_VARIABLE _status)
  if(_status EQUAL 0 AND _defines MATCHES "#define __FAST_MATH__")
    message(FATAL_ERROR
      "The compiler flags turn on fast-math (CMAKE_CXX_FLAGS=\"${CMAKE_CXX_FLAGS}\", "
      "CMAKE_CXX_FLAGS_${_config}=\"${CMAKE_CXX_FLAGS_${_config}}\"). Quillmere's pictures and "
      "sound are defined by arithmetic carried out as written; with -ffast-math or -Ofast "
      "they would differ. Remove that flag (-O3 is fine).")
  endif()
endfunction()
quillmere_refuse_fast_math()

add_compile_options(${QM_EXACT_ARITHMETIC_FLAGS})
# Every C++ file starts with the compile-time checks: fast-math that reaches a file some other
# way, and the processor's number formats the show relies on.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/platform/exact_arithmetic.h>")

# The x87's extended reals (platform/extended.h): "native" takes the FPU's long double where the
# target has the x87 and the arithmetic in integers elsewhere; "soft" takes the integer form on
# the x87 too, and "checked" (x86-64 only) carries out every operation both ways and stops the
# program at the first whose bits differ, for running the whole show as a check of the integer
# form.
set(QM_EXTENDED "native" CACHE STRING "The x87's extended reals: native, soft or checked")
set_property(CACHE QM_EXTENDED PROPERTY STRINGS native soft checked)
if(QM_EXTENDED STREQUAL "soft")
  add_compile_definitions(QM_SOFT_EXTENDED)
elseif(QM_EXTENDED STREQUAL "checked")
  add_compile_definitions(QM_CHECK_EXTENDED)
elseif(NOT QM_EXTENDED STREQUAL "native")
  message(FATAL_ERROR "QM_EXTENDED is \"${QM_EXTENDED}\": it must be native, soft or checked.")
endif()

# What a target must give for the same bits everywhere (platform/exact_arithmetic.h checks the
# same as each file is compiled): a 64-bit processor, for the 128-bit integers of the extended
# arithmetic, with float and double rounded to their own type at each step. 32-bit x86 keeps
# float sums on the x87 stack; the others lack the wide integers.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
  #include <cfloat>
  #include <limits>
  static_assert(sizeof(void*) == 8 && __SIZEOF_INT128__ == 16, "");
  static_assert(FLT_EVAL_METHOD == 0, "");
  static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559, "");
  int main() { return 0; }]] QM_TARGET_EXACT)
if(NOT QM_TARGET_EXACT)
  message(FATAL_ERROR
    "The target (${CMAKE_SYSTEM_PROCESSOR}) cannot give Quillmere's pictures and sound to the bit: "
    "it needs a 64-bit processor with 128-bit integers in the compiler and IEEE 754 float and "
    "double, each operation rounded to its own type (x86-64, aarch64; not 32-bit x86 or ARM).")
endif()
if(QM_EXTENDED STREQUAL "checked" AND NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  message(FATAL_ERROR "QM_EXTENDED=checked compares the integer form with the x87: it needs x86-64.")
endif()
