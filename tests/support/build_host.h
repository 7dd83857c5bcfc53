// The real host of the build with the real plug-ins loaded, as the tests and
// the fuzz targets both use it.
#ifndef MGDUMP_TESTS_SUPPORT_BUILD_HOST_H
#define MGDUMP_TESTS_SUPPORT_BUILD_HOST_H

#include "host/core/host.h"

namespace mgdump::testing {

// The process-wide host: the SDP dissector registered, the plug-ins of the
// build's plugins/ loaded and handed off. Throws std::runtime_error naming
// the first problem when a plug-in does not load or none is there.
Host& megaco_host();

}  // namespace mgdump::testing

#endif
