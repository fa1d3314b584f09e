/*
 * Holds the group kernels' constants, computed at compile time.
 */
#include "convert/avx512.h"

namespace binconv::avx512 {

#if BINCONV_HAS_AVX512
// Has external linkage only through the header's extern declaration.
constexpr GroupConstants Groups;
#endif

}  // namespace binconv::avx512
