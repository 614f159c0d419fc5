# Release builds are hardened whoever builds them, not only the packaging script: the
# stack protector and stack-clash probes, checked string and memory calls, branch
# protection where the processor has it, a position-independent executable, and
# relocations made read-only before main() with every symbol bound at start.
# Debug builds stay plain; sanitizer builds skip _FORTIFY_SOURCE, which hides some of
# the errors the address sanitizer would report.
include(CheckPIESupported)
include(CheckCXXCompilerFlag)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(nvt_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${nvt_optimised}:-fstack-protector-strong>")
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "nvt_has${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options("$<${nvt_optimised}:${flag}>")
  endif()
endforeach()
if(NOT NVT_SANITIZE)
  # Only with optimisation: without it the checks do nothing and glibc warns.
  add_compile_definitions("$<${nvt_optimised}:_FORTIFY_SOURCE=2>")
endif()
add_link_options("$<${nvt_optimised}:LINKER:-z,relro,-z,now>")
