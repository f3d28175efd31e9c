# libcrypto's DES is the peer of the DES benchmark.
find_package(OpenSSL REQUIRED)
target_link_libraries(b_crypt PRIVATE OpenSSL::Crypto)
