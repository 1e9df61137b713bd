target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/canny.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gradient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mqf_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/saturation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smoothness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synthetic_classifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_calculator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variance.cpp
)
