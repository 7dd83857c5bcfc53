#include "host/core/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mgdump {

Arena::Arena(std::size_t block_size) : block_size_(block_size) { add_block(block_size_); }

void Arena::add_block(std::size_t minimum) {
    const std::size_t size = minimum > block_size_ ? minimum : block_size_;
    blocks_.push_back(Block{std::make_unique<std::byte[]>(size), size});
}

void* Arena::allocate(std::size_t size, std::size_t alignment) {
    for (;;) {
        Block& block = blocks_[current_];
        const auto base = reinterpret_cast<std::uintptr_t>(block.data.get());
        std::size_t offset = (base + used_ + alignment - 1) / alignment * alignment - base;
        if (offset + size <= block.size) {
            used_ = offset + size;
            return block.data.get() + offset;
        }
        if (current_ + 1 < blocks_.size() && blocks_[current_ + 1].size >= size + alignment) {
            ++current_;
            used_ = 0;
            continue;
        }
        // Keep the blocks after this one for later; put a fitting block next.
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(current_) + 1,
                       Block{std::make_unique<std::byte[]>(std::max(size + alignment, block_size_)),
                             std::max(size + alignment, block_size_)});
        ++current_;
        used_ = 0;
    }
}

const char* Arena::copy(std::string_view text) {
    char* destination = allocate_text(text.size() + 1);
    if (!text.empty()) std::memcpy(destination, text.data(), text.size());
    destination[text.size()] = '\0';
    return destination;
}

bool Arena::owns(const void* pointer) const {
    const auto* byte = static_cast<const std::byte*>(pointer);
    for (std::size_t i = 0; i <= current_ && i < blocks_.size(); ++i) {
        const Block& block = blocks_[i];
        if (byte >= block.data.get() && byte < block.data.get() + block.size) return true;
    }
    return false;
}

void Arena::reset() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].size != block_size_ || kept >= 16) continue;
        if (i != kept) blocks_[kept] = std::move(blocks_[i]);
        ++kept;
    }
    blocks_.resize(kept);
    if (blocks_.empty()) add_block(block_size_);
    current_ = 0;
    used_ = 0;
}

std::size_t Arena::bytes_held() const {
    std::size_t total = 0;
    for (const auto& block : blocks_) total += block.size;
    return total;
}

}  // namespace mgdump
