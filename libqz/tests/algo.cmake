kestrova_add_test(libqz-algo-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/algo_measures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/algo_mqf_logic_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/algo_picture_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/algo_score_test.cpp
  LIBRARIES libqz opencv_imgproc_only
)
