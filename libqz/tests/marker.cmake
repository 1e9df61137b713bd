kestrova_add_test(libqz-marker-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/marker_header_scan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/marker_product_test.cpp
  LIBRARIES libqz
)
