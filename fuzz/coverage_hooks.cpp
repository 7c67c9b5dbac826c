// g++ also reports floating-point comparisons, which libFuzzer does not take: ignored here.
#include <cstdint>

extern "C" {
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
