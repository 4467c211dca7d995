# SPDX-License-Identifier: GPL-3.0-or-later
# Project-wide compiler flags: warnings, -Werror for CI, sanitizers.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wformat=2 -Wimplicit-fallthrough
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
# GCC 12 reports -Wrestrict inside std::string at -O3 where there is no overlap (a known
# false positive of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
endif()
if(BRIVANTA_WERROR)
    add_compile_options(-Werror)
endif()
if(BRIVANTA_ASAN AND BRIVANTA_TSAN)
    message(FATAL_ERROR "BRIVANTA_ASAN and BRIVANTA_TSAN cannot be combined")
endif()
if(BRIVANTA_ASAN)
    # float-cast-overflow is not part of "undefined": a double too large for an int must
    # show up too.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero
                        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero)
endif()
if(BRIVANTA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "BRIVANTA_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    if(BRIVANTA_ASAN OR BRIVANTA_TSAN)
        message(FATAL_ERROR "BRIVANTA_FUZZ brings its own sanitizers")
    endif()
    # Coverage for libFuzzer in every library; the fuzz targets link its driver.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow,float-divide-by-zero
                        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero)
endif()
if(BRIVANTA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Puts a target's output straight into the program directory.
function(brivanta_dist_output target)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${BRIVANTA_DIST_DIR}"
        LIBRARY_OUTPUT_DIRECTORY "${BRIVANTA_DIST_DIR}")
    install(TARGETS ${target} RUNTIME DESTINATION "${BRIVANTA_INSTALL_PROGRAM_DIR}"
            LIBRARY DESTINATION "${BRIVANTA_INSTALL_PROGRAM_DIR}")
endfunction()

# A run-time loaded library named as the program expects it: "Name.so", no "lib" prefix.
function(brivanta_module target)
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${target})
    # Unloading must really unload: GNU unique symbols from inline statics of the standard
    # library would pin the module in memory after dlclose.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
    brivanta_dist_output(${target})
endfunction()
