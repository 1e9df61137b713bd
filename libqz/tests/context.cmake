kestrova_add_test(libqz-context-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/context_options_test.cpp
  LIBRARIES libqz
)
