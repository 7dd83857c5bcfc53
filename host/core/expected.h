// How library code says that a call failed. The reason is one line in the
// project's own voice, ready for the user: the command line prints it after
// "mgdump: " and adds nothing.
//
//   Failure      a call that only works or fails: nothing when it worked
//   Expected<T>  a call that makes something: the value, or the reason
//
// Two other forms are kept, each where it is the only sound one: the
// per-frame decoders return their status (kept, refused, damaged, ...) and
// fill a problem line the caller reuses from frame to frame, so a capture
// allocates nothing for the frames that are fine; and an exception unwinds
// what no caller can handle on the spot (an abandoned dissection, errors.h;
// an interrupt, interrupt.h; a broken invariant).
#ifndef MGDUMP_HOST_CORE_EXPECTED_H
#define MGDUMP_HOST_CORE_EXPECTED_H

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mgdump {

using Failure = std::optional<std::string>;

// The reason an Expected holds instead of its value; made by unexpected().
template <typename E>
struct Unexpected {
    E error;
};

inline Unexpected<std::string> unexpected(std::string reason) { return {std::move(reason)}; }
template <typename E>
Unexpected<E> unexpected(E error) {
    return {std::move(error)};
}

template <typename E>
constexpr bool is_unexpected = false;
template <typename E>
constexpr bool is_unexpected<Unexpected<E>> = true;

template <typename T, typename E = std::string>
class Expected {
public:
    // Anything that converts to the value (a derived class's pointer for a
    // base's, say), except a reason.
    template <typename U = T,
              typename = std::enable_if_t<std::is_convertible_v<U&&, T> && !is_unexpected<std::decay_t<U>>>>
    Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <typename F>
    Expected(Unexpected<F> failed) : state_(std::in_place_index<1>, std::move(failed.error)) {}

    explicit operator bool() const { return state_.index() == 0; }
    bool has_value() const { return state_.index() == 0; }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

}  // namespace mgdump

#endif
