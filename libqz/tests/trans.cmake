kestrova_add_test(libqz-trans-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/trans_intermediate_files_test.cpp
  LIBRARIES libqz JPEG::JPEG
)
