// Per-packet memory: every item, host-owned text and sub-buffer of a packet
// comes from here and is dropped at once when the packet is done.
#ifndef MGDUMP_HOST_CORE_ARENA_H
#define MGDUMP_HOST_CORE_ARENA_H

#include <cstddef>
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

    void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t));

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

    bool owns(const void* pointer) const;

    // Makes every allocation void and keeps the regular blocks for the next
    // packet; oversized blocks are freed so memory stays flat.
    void reset();

    std::size_t bytes_held() const;

private:
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
    };
    void add_block(std::size_t minimum);

    std::size_t block_size_;
    std::vector<Block> blocks_;
    std::size_t current_ = 0;  // index of the block being filled
    std::size_t used_ = 0;     // bytes used in it
};

}  // namespace mgdump

#endif
