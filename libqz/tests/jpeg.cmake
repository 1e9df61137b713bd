kestrova_add_test(libqz-jpeg-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_block_arrays_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_exif_update_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_marker_copy_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_raw_encode_test.cpp
  LIBRARIES libqz JPEG::JPEG
)
