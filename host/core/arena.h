// Per-packet memory: every item, host-owned text and sub-buffer of a packet
// comes from here and is dropped at once when the packet is done.
#ifndef MGDUMP_HOST_CORE_ARENA_H
#define MGDUMP_HOST_CORE_ARENA_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace mgdump {

class Arena {
public:
    explicit Arena(std::size_t block_size = 64 * 1024);
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Alignment must be a power of two. The common case is a bump of the
    // cursor, inline; a new block is the slow path.
    void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
        const auto cursor = reinterpret_cast<std::uintptr_t>(cursor_);
        const std::uintptr_t aligned = (cursor + alignment - 1) & ~(alignment - 1);
        if (aligned + size <= reinterpret_cast<std::uintptr_t>(limit_)) [[likely]] {
            cursor_ = reinterpret_cast<std::byte*>(aligned + size);
            return reinterpret_cast<void*>(aligned);
        }
        return allocate_slow(size, alignment);
    }

    // Objects made here are never destroyed one by one, so they must not
    // need a destructor.
    template <typename T, typename... Args>
    T* make(Args&&... args) {
        static_assert(std::is_trivially_destructible_v<T>);
        return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
    }

    // A zero-terminated copy of text.
    const char* copy(std::string_view text);
    char* allocate_text(std::size_t capacity) { return static_cast<char*>(allocate(capacity, 1)); }
    // Gives back the tail of the latest allocation, which began at start,
    // keeping its first `used` bytes: for texts sized for the worst case.
    void trim_latest(const void* start, std::size_t used) {
        auto* begin = static_cast<std::byte*>(const_cast<void*>(start));
        if (begin + used <= cursor_) cursor_ = begin + used;
    }

    // Whether pointer lies in a block this packet has used: the current
    // block at once, the others by one lookup, however many there are.
    bool owns(const void* pointer) const;

    // Makes every allocation void and keeps the regular blocks for the next
    // packet; oversized blocks are freed so memory stays flat.
    void reset();

    std::size_t bytes_held() const;
    // What this packet has taken so far (blocks passed over count whole).
    std::size_t bytes_in_use() const {
        return used_before_current_ + static_cast<std::size_t>(cursor_ - blocks_[current_].data.get());
    }

private:
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
    };
    void* allocate_slow(std::size_t size, std::size_t alignment);
    void start_block(std::size_t index);

    std::size_t block_size_;
    std::vector<Block> blocks_;
    std::size_t current_ = 0;                              // index of the block being filled
    std::size_t used_before_current_ = 0;                  // the sizes of blocks 0 to current_ - 1
    std::byte* cursor_ = nullptr;                          // its first free byte
    std::byte* limit_ = nullptr;                           // its end
    std::map<const std::byte*, const std::byte*> in_use_;  // start -> end of blocks 0 to current_
};

}  // namespace mgdump

#endif
