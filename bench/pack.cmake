# Compression against giflib's and libtiff's codecs, with zlib for scale; the in-memory
# wrappers of the peers are shared with the interoperability tests.
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(b_pack PRIVATE TIFF::TIFF GIF::GIF ZLIB::ZLIB)
target_include_directories(b_pack PRIVATE ${PROJECT_SOURCE_DIR}/tests/codecs)
