# Peers of the dictionary benchmark: LMDB and LevelDB (linked as a plain library: its CMake
# package asks for the snappy development files, which the shared library does not need).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_LMDB REQUIRED IMPORTED_TARGET lmdb)
find_library(ZR_LEVELDB leveldb REQUIRED)
target_link_libraries(b_dict PRIVATE PkgConfig::ZR_LMDB ${ZR_LEVELDB})
