# libFuzzer target for the JSON reader and writer, built with clang++ when it is there and only on
# request (cmake --build --preset linux --target json_fuzz). These sources have no non-ASCII narrow
# literals, so clang's default execution character set is fine.
find_program(ZEVRIN_CLANGXX clang++)
if(ZEVRIN_CLANGXX AND NOT WIN32)
  set(json_fuzz_sources
    ${PROJECT_SOURCE_DIR}/tests/fuzz/json_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/formats/json.cpp
    ${PROJECT_SOURCE_DIR}/src/formats/json_parse.cpp
    ${PROJECT_SOURCE_DIR}/src/formats/json_write.cpp
    ${PROJECT_SOURCE_DIR}/src/formats/codec.cpp
    ${PROJECT_SOURCE_DIR}/src/formats/codec_posix.cpp
    ${PROJECT_SOURCE_DIR}/src/formats/codec_bestfit_posix.cpp
    ${PROJECT_SOURCE_DIR}/src/formats/codec_charsets.cpp)
  file(GLOB json_fuzz_headers ${PROJECT_SOURCE_DIR}/src/formats/*.h)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/fuzz/json_fuzz
    COMMAND ${ZEVRIN_CLANGXX} -std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -Wall -Wextra -I${PROJECT_SOURCE_DIR}/src ${json_fuzz_sources}
            -o ${CMAKE_BINARY_DIR}/fuzz/json_fuzz
    DEPENDS ${json_fuzz_sources} ${json_fuzz_headers}
    COMMENT "Building the JSON fuzzer with clang++"
    VERBATIM)
  add_custom_target(json_fuzz DEPENDS ${CMAKE_BINARY_DIR}/fuzz/json_fuzz)
endif()
