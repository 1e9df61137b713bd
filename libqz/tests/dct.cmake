kestrova_add_test(libqz-dct-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dct_chen_wang_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dct_libjpeg_match_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dct_quant_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dct_resample_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dct_tables_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dct_transform_test.cpp
  LIBRARIES libqz JPEG::JPEG
)
