# The quality search: the controller, its coefficient stores, the candidate
# tables and the requantisation.
target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/coefficient_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/final_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/highly_compressed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/laq_requantiser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plane_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quant_matrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_requantiser.cpp
)
