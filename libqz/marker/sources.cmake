target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exif_orientation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_marker.cpp
)
