/*
 * Two flags carry a stop request from a signal handler to loops that poll, and the request counts
 * only while armed.
 */
#include "host/core/interrupt.h"

namespace mgdump {

namespace {
std::atomic<bool> armed{false};
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void request_interrupt() noexcept { requested.store(true, std::memory_order_relaxed); }

void arm_interrupt() noexcept {
    // Cleared before arming, so a signal arriving between the two stores still counts.
    requested.store(false, std::memory_order_relaxed);
    armed.store(true, std::memory_order_relaxed);
}

bool interrupt_requested() noexcept {
    return armed.load(std::memory_order_relaxed) && requested.load(std::memory_order_relaxed);
}

void check_interrupt() {
    if (interrupt_requested()) throw Interrupted();
}

}  // namespace mgdump
