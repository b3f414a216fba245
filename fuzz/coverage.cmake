# Coverage instrumentation for the fuzz targets, limited to the code they
# fuzz: their own entry files and the parsers those reach. The flag is the
# same on every file (the precompiled headers require it); clang's allowlist
# then instruments only the files named here. Each is compiled on its own,
# outside the unity batches, because the allowlist matches a compiled file's
# name. A parser a new target fuzzes is added here.
set(TROVANE_FUZZED_SOURCES
  base/json_reader.cpp base/json_text.cpp base/json_writer.cpp base/record.cpp base/text.cpp base/unicode.cpp
  base/url.cpp base/utf8.cpp base/web_url.cpp
  files/dir_usage_paths.cpp files/dir_usage_tree.cpp files/exif.cpp files/file_info.cpp files/git_scan.cpp
  host/bridge_http.cpp host/store_contents.cpp host/store_disk.cpp host/store_service.cpp
  platform/crypto_primitives.cpp platform/files.cpp platform/png.cpp platform/tcp_stream.cpp
  remote/companion_link.cpp remote/companion_messages.cpp remote/opack.cpp remote/tlv8.cpp
  shell/deeplink_links.cpp)
# The names are matched by their end: ccache hands the compiler paths
# relative to the build folder.
set(allowlist "")
foreach(source IN LISTS TROVANE_FUZZED_SOURCES)
  string(APPEND allowlist "src:*/src/${source}\n")
endforeach()
string(APPEND allowlist "src:*/fuzz/*\nfun:*\n")
list(TRANSFORM TROVANE_FUZZED_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/src/")
set_source_files_properties(${TROVANE_FUZZED_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The list's digest is in its file name, so a changed list changes every
# compile command and ccache serves no object compiled under the old one.
string(MD5 digest "${allowlist}")
set(allowlist_file "${CMAKE_BINARY_DIR}/fuzz_coverage-${digest}.txt")
file(CONFIGURE OUTPUT "${allowlist_file}" CONTENT "${allowlist}")
add_compile_options(-fsanitize=fuzzer-no-link "-fsanitize-coverage-allowlist=${allowlist_file}")
