# Encryption is checked against libcrypto's DES.
find_package(OpenSSL REQUIRED)
target_link_libraries(t_codecs_crypt PRIVATE OpenSSL::Crypto)
