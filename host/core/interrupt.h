// A stop asked for while the work after the capture runs: the tables, the
// statistics file, the ladder and the report take long on a big capture,
// and a user's Ctrl-C (or a timeout's SIGTERM) must end them too. The
// signal handler asks; the long loops check between their steps and throw
// Interrupted, so nothing half-built is written.
#ifndef MGDUMP_HOST_CORE_INTERRUPT_H
#define MGDUMP_HOST_CORE_INTERRUPT_H

#include <atomic>
#include <stdexcept>

namespace mgdump {

class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted") {}
};

// From the signal handler: lock-free, so safe there.
void request_interrupt() noexcept;
// Work from here on is interruptible; a request made before is forgotten
// (it already cut the capture short, which says so itself).
void arm_interrupt() noexcept;
bool interrupt_requested() noexcept;
// Throws Interrupted when armed and asked.
void check_interrupt();

}  // namespace mgdump

#endif
