// The host's own SDP dissector, found by plug-ins under the name "sdp".
#ifndef MGDUMP_HOST_SDP_SDP_H
#define MGDUMP_HOST_SDP_SDP_H

#include "host/core/host.h"

namespace mgdump {

// Registers the protocol, its fields and the named dissector. Call before
// plug-ins hand off, so that their lookup finds it.
void register_sdp_dissector(Host& host);

}  // namespace mgdump

#endif
