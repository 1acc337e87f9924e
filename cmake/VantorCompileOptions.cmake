# Flags for this project's own targets only: nothing here touches a parent project.

# Every cell must get a plain multiply and then a plain add, on every compiler and code path, so
# that results are reproducible bit for bit: no contraction into fused multiply-add.
function(vantor_exact_float_math target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /fp:precise)
  else()
    target_compile_options(${target} PRIVATE -ffp-contract=off)
  endif()
endfunction()

# The library takes the strict set; tests, benchmarks and tools (STANDARD) leave out the sign and
# cast warnings, which in test code mostly flag deliberate index arithmetic.
function(vantor_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STANDARD" "" "")
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(VANTOR_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow
                                             -Wnon-virtual-dtor)
    if(arg_STANDARD)
      target_compile_options(${target} PRIVATE -Wno-sign-conversion)  # clang's -Wconversion has it
    else()
      target_compile_options(${target} PRIVATE -Wsign-conversion -Wold-style-cast)
    endif()
    if(VANTOR_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
