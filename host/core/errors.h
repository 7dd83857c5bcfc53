// The host's way of abandoning one message's dissection: thrown by host
// operations, caught only by dispatch.
#ifndef MGDUMP_HOST_CORE_ERRORS_H
#define MGDUMP_HOST_CORE_ERRORS_H

#include <stdexcept>
#include <string>

namespace mgdump {

class DissectionAbandoned : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An offset or span outside the buffer it was used on.
class BoundsError : public DissectionAbandoned {
public:
    using DissectionAbandoned::DissectionAbandoned;
};

// A slot of the service table the host does not provide.
class UnsupportedService : public DissectionAbandoned {
public:
    explicit UnsupportedService(int slot)
        : DissectionAbandoned("plug-in called unsupported host service " + std::to_string(slot)), slot_(slot) {}
    int slot() const { return slot_; }

private:
    int slot_;
};

}  // namespace mgdump

#endif
