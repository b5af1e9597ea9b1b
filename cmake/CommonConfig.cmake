# Compiler settings shared by every target of the project: link vesk_common.
add_library(vesk_common INTERFACE)
target_compile_features(vesk_common INTERFACE cxx_std_20)
target_compile_options(vesk_common INTERFACE -Wall -Wextra -Wpedantic -Werror)
target_include_directories(vesk_common INTERFACE ${PROJECT_SOURCE_DIR})

if(VESK_SANITIZE)
  set(vesk_sanitizers -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(vesk_common INTERFACE ${vesk_sanitizers})
  # -O1 is the level the sanitizers are tuned for; line tables name the lines of a report.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  target_link_options(vesk_common INTERFACE ${vesk_sanitizers})
endif()

# GCC 12 reports -Wrestrict inside std::string's operator+ at -O3 where nothing overlaps (a
# known false report of that compiler); it stays a warning there instead of failing the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(vesk_common INTERFACE -Wno-error=restrict)
endif()

# gold links the many test programs in about two thirds of the default linker's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold vesk_has_gold)
if(vesk_has_gold)
  target_link_options(vesk_common INTERFACE -fuse-ld=gold)
endif()
