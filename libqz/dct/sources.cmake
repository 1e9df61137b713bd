# DCT routines and the core's process-wide tables.
target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/array2d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chen_wang_idct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dct_basis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dct_resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fdct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libjpeg_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_resize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quant_lut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quant_plane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scaled_idct.cpp
)
