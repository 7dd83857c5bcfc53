// What a layer's decoder made of its bytes.
#ifndef MGDUMP_HOST_CAPTURE_DECODE_STATUS_H
#define MGDUMP_HOST_CAPTURE_DECODE_STATUS_H

namespace mgdump::capture {

enum class DecodeStatus {
    ok,
    damaged,    // a header lies about its lengths or is malformed: the problem says how
    cut_short,  // the frame was cut by the snapshot length before the layer ends
    skipped,    // nothing for us (another protocol, a header we do not follow)
};

}  // namespace mgdump::capture

#endif
