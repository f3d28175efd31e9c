# Peers of the hash-table benchmark: absl::flat_hash_map and GLib's GHashTable.
find_package(absl REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(b_hash PRIVATE absl::flat_hash_map PkgConfig::ZR_GLIB)
