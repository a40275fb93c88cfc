# Message-thread cost of the spectrum display: one timer tick plus one full paint into an image.
add_executable (spectrum_paint_bench "${CMAKE_CURRENT_LIST_DIR}/SpectrumPaintBench.cpp")
tvn_link_product (spectrum_paint_bench)
