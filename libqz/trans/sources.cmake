target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/intermediate_files.cpp
)
