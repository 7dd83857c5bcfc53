#include "host/sdp/sdp.h"

namespace mgdump {

void register_sdp_dissector(Host&) {}

}  // namespace mgdump
