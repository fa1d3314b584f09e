// kernels.h, not this set's header alone: the plain set, which every set's
// header brings in, calls the code over sets that kernels.h defines.
#include "convert/kernels.h"

namespace binconv::neon {

#if BINCONV_HAS_NEON
constinit const Constants Lanes;
#endif

}  // namespace binconv::neon
