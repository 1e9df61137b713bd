# The decoder stage's downscaler: plans, DCT-domain shrink, pixel-domain
# resize (ImageMagick for Lanczos) and the new coefficient blocks.
target_sources(libqz PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/block_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downscale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lanczos_resize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_dimensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_dctx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_no_resize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_octave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_one_stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_pixel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plane_fdct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/safe_cds.cpp
)
