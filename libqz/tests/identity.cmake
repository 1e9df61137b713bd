# The byte-identity of the core's output over the sample and camera-like
# photos, against the SHA-256s recorded by tools/record-output-hashes.
set(identity_definitions KESTROVA_OUTPUT_HASHES="${CMAKE_CURRENT_LIST_DIR}/fixtures/output-sha256.txt")
if(KESTROVA_SANITIZE)
  list(APPEND identity_definitions KESTROVA_IDENTITY_SMALL_PHOTOS_ONLY)
endif()
kestrova_add_test(libqz-identity-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_identity_test.cpp
  LIBRARIES libqz OpenSSL::Crypto JPEG::JPEG opencv_imgproc_only
  DEFINITIONS ${identity_definitions}
)
