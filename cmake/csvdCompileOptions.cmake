# The compile options of csvd's own targets, each set in one place.

# The warnings every target is built free of.
function(csvd_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>)
  endforeach()
endfunction()

# The rounding model counts every rounding: no contraction into fused
# multiply-adds and no value-changing optimisations, whatever flags the
# project that builds csvd passes. The library needs it for its bits; the
# test code for its seeded inputs, which must be the same matrices under
# every compiler and flag (or a printed seed would not replay its case), and
# for ratios and checks that round as they are written.
function(csvd_exact_rounding)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off -fno-fast-math>)
  endforeach()
endfunction()
