// Arithmetic helpers.
#include <zrcore/math.h>

#include <bit>
#include <cmath>

// Bit counts and powers of two for 32-bit values, and a remainder for doubles.
static_assert(sizeof(unsigned int) == 4, "the bit helpers count 32 bits");

int MATH_Int2NumBitsOn(unsigned int value) {
  return std::popcount(value);
}

int MATH_Int2NumBitsOff(unsigned int value) {
  return 32 - std::popcount(value);
}

unsigned int MATH_Int2PrevPow2(unsigned int value) {
  return std::bit_floor(value);
}

// For example, 5 rounds down to 4, which doubles to 8.
unsigned int MATH_Int2NextPow2(unsigned int value) {
  if (value == 0 || std::has_single_bit(value)) return value;
  // Unsigned arithmetic wraps: anything above 2^31 gives 0.
  return std::bit_floor(value) << 1;
}

// fmod keeps the sign of a: for -7 and 3 it gives -1, and adding b makes 2.
double MATH_FMod(double a, double b) {
  double r = std::fmod(a, b);
  if (r < 0.0) r += b;
  return r;
}
