target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fresh_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qzopts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validity.cpp
)
