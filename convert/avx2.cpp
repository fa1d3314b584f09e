// kernels.h, not this set's header alone: the plain set, which every set's
// header brings in, calls the code over sets that kernels.h defines.
#include "convert/kernels.h"

namespace binconv::avx2 {

#if BINCONV_HAS_AVX2
constinit const Constants Lanes;
#endif

}  // namespace binconv::avx2
