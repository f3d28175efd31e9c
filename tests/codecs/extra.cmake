# Encryption is checked against libcrypto's DES.
find_package(OpenSSL REQUIRED)
target_link_libraries(t_codecs_crypt PRIVATE OpenSSL::Crypto)
# Compression is checked against libtiff's LZW and PackBits and giflib's LZW.
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
target_link_libraries(t_codecs_packpeers PRIVATE TIFF::TIFF GIF::GIF)
