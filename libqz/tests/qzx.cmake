kestrova_add_test(libqz-interface-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qzx_interface_test.cpp
  LIBRARIES libqz JPEG::JPEG opencv_imgproc_only
)
