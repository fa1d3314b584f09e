// kernels.h, not this set's header alone: the plain set, which every set's
// header brings in, calls the code over sets that kernels.h defines.
#include "convert/kernels.h"

namespace binconv::avx512 {

#if BINCONV_HAS_AVX512
constinit const Constants Lanes;
#endif

}  // namespace binconv::avx512
