// Feeds g++'s -fsanitize-coverage=trace-pc callbacks into libFuzzer as 8-bit
// counters. Each callback site is hashed with the one before it on the same
// thread, so the counters approximate edges rather than blocks.
#include <cstddef>
#include <cstdint>

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names, not ours to choose
extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);
void __sanitizer_cov_trace_pc();
void __sanitizer_cov_trace_cmpf(float, float);
void __sanitizer_cov_trace_cmpd(double, double);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

constexpr std::size_t kSlots = std::size_t{1} << 16;

std::uint8_t counters[kSlots];
// libFuzzer wants one (pc, flags) pair per counter; the slots have no single
// address, so they are numbered instead.
std::uintptr_t slot_table[2 * kSlots];
thread_local std::uintptr_t previous_site = 0;

struct Registration {
  Registration() {
    for (std::size_t i = 0; i < kSlots; ++i) slot_table[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
    __sanitizer_cov_pcs_init(slot_table, slot_table + 2 * kSlots);
  }
};
const Registration registration;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t site = (pc * 0x9E3779B97F4A7C15u) >> 48;
  std::uint8_t& counter = counters[(site ^ previous_site) & (kSlots - 1)];
  counter = static_cast<std::uint8_t>(counter + 1);
  previous_site = site >> 1;
}

// g++ also reports floating-point comparisons, which libFuzzer does not take.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
