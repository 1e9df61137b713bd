target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/intermediate_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stages.cpp
)
