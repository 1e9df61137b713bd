kestrova_add_test(libqz-search-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/search_controller_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_recompress_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_requantise_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_tables_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/failing_allocations.cpp
  LIBRARIES libqz JPEG::JPEG opencv_imgproc_only
)
