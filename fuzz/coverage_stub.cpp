// The coverage callbacks of the libraries the fuzz targets instrument, for
// every program that is not a fuzz target: they do nothing. Weak, so that a
// fuzz target's coverage_bridge.cpp takes their place. The sanitizer runtime
// already has weak no-op versions of the integer comparison callbacks.
// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names, not ours to choose
extern "C" {
__attribute__((weak)) void __sanitizer_cov_trace_pc() {}
__attribute__((weak)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((weak)) void __sanitizer_cov_trace_cmpd(double, double) {}
}
// NOLINTEND(bugprone-reserved-identifier)
