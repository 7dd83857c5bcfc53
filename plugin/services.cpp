#include "plugin/services.h"

#include <cstring>

mg_service_fn megaco_services[MG_SERVICE_SLOTS];

namespace {
// Stands for no buffer: never the address of one the host hands out, and
// not null, so a null buffer misses and the host refuses it.
char no_buffer;
mg_buffer* const nothing_viewed = reinterpret_cast<mg_buffer*>(&no_buffer);
}  // namespace

megaco_view_entry megaco_views[2] = {{nothing_viewed, {nullptr, 0}}, {nothing_viewed, {nullptr, 0}}};

void megaco_forget_views() {
    megaco_views[0] = {nothing_viewed, {nullptr, 0}};
    megaco_views[1] = megaco_views[0];
}

const uint8_t* megaco_wanted = nullptr;
char megaco_unmade_item_tag;
mg_tree* megaco_unmade_parent = nullptr;
int megaco_wanted_count = 0;
bool megaco_walks_may_wait = false;
int megaco_waiting_walks = 0;
void (*megaco_run_waiting_walks)() = nullptr;

void megaco_begin_message(bool with_tree) {
    // Walks the last message left waiting were read by nothing: they go unrun.
    megaco_waiting_walks = 0;
    megaco_walks_may_wait = false;
    megaco_forget_views();
    // Without a tree no item is made, so nothing is asked.
    megaco_wanted =
        with_tree ? megaco_service<mg_wanted_fields_fn>(MG_SLOT_WANTED_FIELDS)(&megaco_wanted_count) : nullptr;
}

const mg_byte_view& megaco_view_miss(mg_buffer* buffer) {
    const mg_byte_view view = megaco_service<mg_buffer_view_fn>(MG_SLOT_BUFFER_VIEW)(buffer);
    megaco_views[1] = megaco_views[0];
    megaco_views[0] = {buffer, view};
    return megaco_views[0].view;
}

int megaco_find_in_view_plain(const uint8_t* data, int from, int limit, uint8_t value) {
    const void* found = std::memchr(data + from, value, static_cast<std::size_t>(limit - from));
    return found ? static_cast<int>(static_cast<const uint8_t*>(found) - data) : -1;
}

megaco_occurrences megaco_count_in_view_plain(const uint8_t* data, int from, int limit, uint8_t value) {
    megaco_occurrences found{0, -1, -1};
    for (int at = from; at < limit; ++at) {
        if (data[at] != value) continue;
        if (found.count++ == 0) found.first = at;
        found.last = at;
    }
    return found;
}

int megaco_close_in_view_plain(const uint8_t* data, int length, int open) {
    int depth = 1;
    bool quoted = false;
    for (int position = open + 1; position < length; ++position) {
        switch (data[position]) {
            case '"': quoted = !quoted; break;
            case '{': depth += quoted ? 0 : 1; break;
            case '}':
                if (!quoted && --depth == 0) return position;
                break;
            default: break;
        }
    }
    return -1;
}

int megaco_copy_from_view(const mg_byte_view& view, int offset, int size, char* destination) {
    if (size < 1 || !destination) return 0;
    const int available = view.length - offset;
    const int limit = size - 1 < available ? size - 1 : available;
    // An empty message may have no bytes at all to point at.
    if (limit <= 0) {
        destination[0] = '\0';
        return 0;
    }
    const uint8_t* from = view.data + offset;
    const void* nul = std::memchr(from, 0, static_cast<std::size_t>(limit));
    const int count = nul ? static_cast<int>(static_cast<const uint8_t*>(nul) - from) : limit;
    std::memcpy(destination, from, static_cast<std::size_t>(count));
    destination[count] = '\0';
    return count;
}
