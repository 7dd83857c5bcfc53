/*
 * Hands out memory by moving a cursor through a list of blocks, going on to the next block when
 * one is full. Blocks up to current_ belong to the present packet, and later ones wait for reuse.
 * start_block is the one place that enters a block, so cursor, limit, in_use_ and the byte count
 * change together; reset rewinds to block 0.
 */
#include "host/core/arena.h"

#include <algorithm>
#include <cstring>

namespace mgdump {

Arena::Arena(std::size_t block_size) : block_size_(block_size) {
    blocks_.push_back(Block{std::make_unique<std::byte[]>(block_size_), block_size_});
    start_block(0);
}

void Arena::start_block(std::size_t index) {
    // Adds the whole size of the block being left, unused tail included. The sum is right only
    // because blocks are entered one after another.
    used_before_current_ = index == 0 ? 0 : used_before_current_ + blocks_[index - 1].size;
    current_ = index;
    cursor_ = blocks_[index].data.get();
    limit_ = cursor_ + blocks_[index].size;
    in_use_.emplace(cursor_, limit_);
}

void* Arena::allocate_slow(std::size_t size, std::size_t alignment) {
    // Padding takes at most alignment - 1 bytes, so a block of this size fits wherever it starts:
    // 100 bytes aligned to 16 ask for 116 and use at most 115. The retry below therefore succeeds
    // at once.
    const std::size_t needed = size + alignment;
    if (current_ + 1 < blocks_.size() && blocks_[current_ + 1].size >= needed) {
        start_block(current_ + 1);
    } else {
        // Keep the blocks after this one for later; put a fitting block next.
        const std::size_t block = std::max(needed, block_size_);
        // Inserting moves only the Block records; the bytes they own stay put, so pointers already
        // handed out remain valid.
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(current_) + 1,
                       Block{std::make_unique<std::byte[]>(block), block});
        start_block(current_ + 1);
    }
    return allocate(size, alignment);
}

const char* Arena::copy(std::string_view text) {
    char* destination = allocate_text(text.size() + 1);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(destination, text.data(), text.size());
    destination[text.size()] = '\0';
    return destination;
}

bool Arena::owns(const void* pointer) const {
    const auto* byte = static_cast<const std::byte*>(pointer);
    // The block being filled first: that is where recent texts are.
    if (byte >= blocks_[current_].data.get() && byte < limit_) return true;
    // Finds the first block starting beyond the pointer; only the one before it can contain the
    // pointer.
    auto after = in_use_.upper_bound(byte);
    if (after == in_use_.begin()) return false;
    return byte < std::prev(after)->second;
}

void Arena::reset() {
    // Nearly every packet fits its first block.
    if (current_ == 0 && blocks_.size() == 1 && blocks_[0].size == block_size_) {
        cursor_ = blocks_[0].data.get();
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        // Regular blocks move to the front in order, 16 at most, which is 1 MiB at the default
        // block size.
        if (blocks_[i].size != block_size_ || kept >= 16) continue;
        if (i != kept) blocks_[kept] = std::move(blocks_[i]);
        ++kept;
    }
    blocks_.resize(kept);
    // Must be emptied before start_block, or owns would go on accepting addresses in freed blocks.
    in_use_.clear();
    if (blocks_.empty()) blocks_.push_back(Block{std::make_unique<std::byte[]>(block_size_), block_size_});
    start_block(0);
}

std::size_t Arena::bytes_held() const {
    std::size_t total = 0;
    for (const auto& block : blocks_) total += block.size;
    return total;
}

}  // namespace mgdump
