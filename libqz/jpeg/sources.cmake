target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/block_arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exif_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/marker_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_to_jpeg.cpp
)
