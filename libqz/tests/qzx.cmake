kestrova_add_test(libqz-interface-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qzx_interface_test.cpp
  LIBRARIES libqz JPEG::JPEG opencv_imgproc_only
)

# The same entry points with libjpeg made to fail at every step in turn.
kestrova_add_test(libqz-fault-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qzx_fault_test.cpp
  LIBRARIES libqz jpeg-faults JPEG::JPEG opencv_imgproc_only
  DEFINITIONS KESTROVA_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures"
)
