// The host's own SDP dissector, found by plug-ins under the name "sdp".
//
// It shows a session description one line per item (LF or CRLF ends a line,
// the last may lack its end), with the parts of o=, c=, m= and the rtpmap,
// fmtp and ptime attributes beneath their lines. It reads only inside the
// buffer it is given and flags what it cannot make sense of instead of
// giving up, so it never abandons the message that carries the description.
#ifndef MGDUMP_HOST_SDP_SDP_H
#define MGDUMP_HOST_SDP_SDP_H

#include "host/core/host.h"

namespace mgdump {

// Registers the protocol, its fields and the named dissector. Call before
// plug-ins hand off, so that their lookup finds it. Field ids are kept for
// the one active host: registering with a new host replaces them.
void register_sdp_dissector(Host& host);

}  // namespace mgdump

#endif
