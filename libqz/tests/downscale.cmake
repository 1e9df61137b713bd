kestrova_add_test(libqz-downscale-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/downscale_debug_dump_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/downscale_lanczos_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/downscale_pipeline_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/downscale_plan_test.cpp
  LIBRARIES libqz JPEG::JPEG PkgConfig::MagickCore
)
