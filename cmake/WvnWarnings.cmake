# Warnings for the project's own targets; third-party and generated code keep their defaults.
function(wvn_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
