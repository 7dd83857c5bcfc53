#ifndef MGDUMP_TESTS_SUPPORT_SANITIZED_H
#define MGDUMP_TESTS_SUPPORT_SANITIZED_H

namespace mgdump::testing {

// Built with AddressSanitizer: its allocator is not malloc's and holds freed
// memory in quarantine, so tests that weigh memory skip what means nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool built_with_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool built_with_address_sanitizer = true;
#else
constexpr bool built_with_address_sanitizer = false;
#endif
#else
constexpr bool built_with_address_sanitizer = false;
#endif

}  // namespace mgdump::testing

#endif
