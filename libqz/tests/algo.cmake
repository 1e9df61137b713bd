kestrova_add_test(libqz-algo-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/algo_canny_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/algo_measures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/algo_mqf_logic_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/algo_picture_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/algo_score_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/failing_allocations.cpp
  LIBRARIES libqz JPEG::JPEG opencv_imgproc_only
)
