# Encryption is checked against libcrypto's DES; compression against libtiff's LZW and
# PackBits and giflib's LZW.
zr_find_test_peer(OpenSSL "libcrypto (libssl-dev)")
if(OpenSSL_FOUND)
  set(ZR_TEST_LIBS_crypt OpenSSL::Crypto)
  set(ZR_TEST_DEFS_crypt ZR_HAVE_LIBCRYPTO=1)
endif()
zr_find_test_peer(TIFF "libtiff (libtiff-dev)")
zr_find_test_peer(GIF "giflib (libgif-dev)")
if(TIFF_FOUND AND GIF_FOUND)
  set(ZR_TEST_LIBS_packpeers TIFF::TIFF GIF::GIF)
else()
  set(ZR_TEST_SKIP_packpeers "libtiff and giflib are needed")
endif()
