# zr's checksum against zlib's CRC-32.
find_package(ZLIB REQUIRED)
target_link_libraries(b_checksum PRIVATE ZLIB::ZLIB)
target_include_directories(b_checksum PRIVATE ${PROJECT_SOURCE_DIR}/tools/zr)
