// The operations of the service table, their bounds rules, and the traps
// that fill every slot the host does not provide.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/model_operations.h"
#include "host/core/operations.h"
#include "host/core/printable.h"

namespace mgdump::ops {

namespace {

// Reads the buffer's length for the message, so callers rule out a null buffer first.
[[noreturn]] void out_of_bounds(const char* operation, int offset, int length, const mg_buffer* buffer) {
    throw BoundsError(std::string(operation) + ": offset " + std::to_string(offset) + ", length " +
                      std::to_string(length) + " outside a buffer of " + std::to_string(buffer->length) + " bytes");
}

[[noreturn]] void no_buffer(const char* operation) { throw BoundsError(std::string(operation) + ": no buffer"); }

// An empty span at the very end passes: offset 10 and length 0 in a buffer of 10 bytes. The length
// is compared with what is left after the offset, not added to it, because offset + length could
// overflow an int.
inline void check_span(const char* operation, const mg_buffer* buffer, int offset, int length) {
    if (!buffer) no_buffer(operation);
    if (offset < 0 || length < 0 || offset > buffer->length || length > buffer->length - offset)
        out_of_bounds(operation, offset, length, buffer);
}

// Whatever is not the protocol column gives the info text, so callers ask is_known_column first.
std::string& column_text(mg_column_set* columns, int column) {
    return column == MG_COLUMN_PROTOCOL ? columns->protocol : columns->info;
}

bool is_known_column(int column) { return column == MG_COLUMN_PROTOCOL || column == MG_COLUMN_INFO; }

// Texts a dissector hands over may live in its own storage; they are copied
// unless they are already the host's, such as a printable text.
const char* keep_text(Arena& arena, const char* text) {
    if (!text) return "";
    return arena.owns(text) ? text : arena.copy(text);
}

// Whether a format holds no conversion but %s and %%.
bool only_texts(const char* format) {
    for (const char* c = format; *c; ++c) {
        if (*c != '%') continue;
        // A lone '%' at the end is refused too, since c[1] is then the terminator. So once a
        // format has passed, its readers can step two characters past each '%' without leaving the
        // string. "%d" and "%5s" fail here and go to vsnprintf.
        if (c[1] != 's' && c[1] != '%') return false;
        ++c;
    }
    return true;
}

// Formats into the arena. Plug-ins pass "%s", texts with %s in them and plain
// texts nearly always, so those skip vsnprintf, giving what it gives (a null
// text shows as "(null)").
const char* format_in_arena(Arena& arena, const char* format, va_list arguments) {
    if (!format) return "";
    // Exactly "%s": the argument itself is the result, and when the arena already owns it nothing
    // is copied.
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        const char* text = va_arg(arguments, const char*);
        return text ? keep_text(arena, text) : "(null)";
    }
    if (only_texts(format)) {
        // Literal runs are copied whole; each %s is its argument, each %% a '%'.
        va_list sizing;
        // The arguments are walked twice, first to measure and then to copy. A va_list cannot be
        // rewound, so the first walk uses up a copy and leaves the original for the second.
        va_copy(sizing, arguments);
        // For "a=%s%%" with "xy" the count goes 2 for "a=", 2 for "xy" and 1 for the percent sign:
        // 5, and the allocation below adds one for the terminator.
        std::size_t needed = 0;
        for (const char* c = format;;) {
            const char* percent = std::strchr(c, '%');
            if (!percent) {
                needed += std::strlen(c);
                break;
            }
            needed += static_cast<std::size_t>(percent - c);
            if (percent[1] == '%') {
                ++needed;
            } else {
                const char* text = va_arg(sizing, const char*);
                needed += std::strlen(text ? text : "(null)");
            }
            c = percent + 2;
        }
        va_end(sizing);
        char* out = arena.allocate_text(needed + 1);
        char* at = out;
        // This loop does not check for room. It must add up just as the sizing loop did, including
        // "(null)" for a null argument, or it would write past the text.
        for (const char* c = format;;) {
            const char* percent = std::strchr(c, '%');
            const std::size_t run = percent ? static_cast<std::size_t>(percent - c) : std::strlen(c);
            std::memcpy(at, c, run);
            at += run;
            if (!percent) break;
            if (percent[1] == '%') {
                *at++ = '%';
            } else {
                const char* text = va_arg(arguments, const char*);
                if (!text) text = "(null)";
                const std::size_t length = std::strlen(text);
                std::memcpy(at, text, length);
                at += length;
            }
            c = percent + 2;
        }
        *at = '\0';
        return out;
    }
    va_list sizing;
    // With a null destination and size 0 vsnprintf only returns the length it needs, but it still
    // consumes its arguments, so it gets a copy here as well.
    va_copy(sizing, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // A negative result is vsnprintf's sign of a formatting error; the text is then empty rather
    // than a failure.
    if (needed < 0) return "";
    char* text = arena.allocate_text(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text, static_cast<std::size_t>(needed) + 1, format, arguments);
    return text;
}

[[noreturn]] void unregistered_field(int field) {
    throw DissectionAbandoned("item with unregistered field id " + std::to_string(field));
}

// Registry::entry indexes without a check, so ids that come from a plug-in pass through here
// before they are looked up.
inline void check_field(const Host& host, int field) {
    if (!host.registry().valid(field)) [[unlikely]]
        unregistered_field(field);
}

// The span and the field id are checked before the tree, so a bad call throws even when no tree is
// being built. hidden also picks the operation's name in the message.
mg_item* add_string(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, const char* text, bool hidden) {
    check_span(hidden ? "add_hidden_string_item" : "add_string_item", buffer, start, length);
    Host& host = Host::active();
    check_field(host, field);
    if (!tree) return nullptr;
    Arena& arena = host.arena();
    // A text nothing reads is not kept.
    return append_item(arena, tree->owner, mg_item_kind::string, field, buffer, start, length,
                       host.wants_field(field) ? keep_text(arena, text) : "", hidden);
}

// C entry points: the variadic ones and thin adapters to the typed table.
// Formats straight into a column: texts of %s and %% go in whole, with what
// format_in_arena gives; other formats through it.
void format_into(std::string& out, const char* format, va_list arguments) {
    // "%s" and a literal, as most info columns are: two copies.
    if (format && format[0] == '%' && format[1] == 's' && !std::strchr(format + 2, '%')) {
        const char* text = va_arg(arguments, const char*);
        out.assign(text ? text : "(null)");
        // With the format "%s OK" and the argument "200" the column becomes "200 OK". The rest of
        // the format holds no '%', so it can be appended as it stands.
        out.append(format + 2);
        return;
    }
    // A null format takes this way too and comes back as an empty text.
    if (!format || !only_texts(format)) {
        out.assign(format_in_arena(Host::active().arena(), format, arguments));
        return;
    }
    // Builds the text in the column's own string in a single walk. The string grows as needed, so
    // unlike format_in_arena this needs no sizing pass and no second va_list.
    out.clear();
    for (const char* c = format;;) {
        const char* percent = std::strchr(c, '%');
        if (!percent) {
            out.append(c);
            return;
        }
        out.append(c, static_cast<std::size_t>(percent - c));
        if (percent[1] == '%') {
            out.push_back('%');
        } else {
            const char* text = va_arg(arguments, const char*);
            out.append(text ? text : "(null)");
        }
        c = percent + 2;
    }
}

// A null set or an unknown column returns before va_start, so the arguments are then neither read
// nor formatted.
void column_set_formatted(mg_column_set* columns, int column, const char* format, ...) {
    if (!columns || !is_known_column(column)) return;
    va_list arguments;
    va_start(arguments, format);
    format_into(column_text(columns, column), format, arguments);
    va_end(arguments);
}

// The span is checked even without a tree. When not every field is wanted, the item is still
// appended, with an empty text and its arguments unread, so the caller gets an item it can open a
// subtree on. The -1 stands in the place of a field id, as a text line belongs to no registered
// field.
mg_item* add_text_item(mg_tree* tree, mg_buffer* buffer, int start, int length, const char* format, ...) {
    check_span("add_text_item", buffer, start, length);
    if (!tree) return nullptr;
    Host& host = Host::active();
    Arena& arena = host.arena();
    // Text lines are shown only where every field is wanted.
    const char* text = "";
    if (host.wants_every_field()) {
        va_list arguments;
        va_start(arguments, format);
        text = format_in_arena(arena, format, arguments);
        va_end(arguments);
    }
    return append_item(arena, tree->owner, mg_item_kind::text, -1, buffer, start, length, text, false);
}

// Null names become empty ones, because a std::string_view must not be built from a null pointer.
// A name or filter name that is already taken leaves here as DuplicateProtocol.
int register_protocol(const char* name, const char* short_name, const char* filter_name) {
    return Host::active().registry().register_protocol(name ? name : "", short_name ? short_name : "",
                                                       filter_name ? filter_name : "");
}

// Null records or a count of zero or less register nothing, with no error.
void register_fields(int protocol, mg_field_record* records, int count) {
    if (records && count > 0) Host::active().registry().register_fields(protocol, records, count);
}

void register_subtrees(int* const* ids, int count) {
    if (ids && count > 0) Host::active().registry().register_subtrees(ids, count);
}

// A missing table name or handle is ignored here and in unbind_handle, so neither reaches the
// tables.
void bind_handle(const char* table, uint32_t key, mg_dissector_handle* handle) {
    if (table && handle) Host::active().tables().bind(table, key, handle);
}

void unbind_handle(const char* table, uint32_t key, mg_dissector_handle* handle) {
    if (table && handle) Host::active().tables().unbind(table, key, handle);
}

mg_dissector_handle* lookup_dissector(const char* name) { return name ? Host::active().find_dissector(name) : nullptr; }

mg_dissector_handle* new_dissector_handle(mg_dissect_fn dissect, int protocol) {
    return Host::active().new_handle(dissect, protocol);
}

// Returns 0 when there is nothing to run, and this is decided before the buffer is looked at: a
// null handle with a null buffer gives 0, not an error. After a run the result is the whole
// buffer's length, however much of it the dissector read.
int invoke_dissector(mg_dissector_handle* handle, mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    if (!handle || !handle->dissect) return 0;
    if (!buffer) no_buffer("invoke_dissector");
    handle->dissect(buffer, pinfo, tree);
    return buffer->length;
}

mg_pref_module* register_preference_module(int protocol, mg_apply_fn apply) {
    Host& host = Host::active();
    const Registry& registry = host.registry();
    // The module takes the protocol's filter name. An id that is not registered gives its own
    // digits instead, so 7 becomes "7"; the test comes first because entry does not check its
    // index.
    std::string name = registry.valid(protocol) ? registry.entry(protocol).filter : std::to_string(protocol);
    return host.preferences().register_module(protocol, std::move(name), apply);
}

// Without a module, a name or a variable to write to, the preference is dropped without an error.
// A null title or description is passed on as it is.
void register_uint_preference(mg_pref_module* module, const char* name, const char* title, const char* description,
                              int base, uint32_t* variable) {
    if (module && name && variable)
        Host::active().preferences().register_uint(module, name, title, description, base, variable);
}

void register_bool_preference(mg_pref_module* module, const char* name, const char* title, const char* description,
                              int* variable) {
    if (module && name && variable)
        Host::active().preferences().register_bool(module, name, title, description, variable);
}

// A plug-in's own verdict on a message it cannot read further: ends the
// dissection as the bounds rules do, with its reason.
[[noreturn]] void abandon_message(const char* reason) {
    // A null or empty reason gets a default one, so the exception has a text to show.
    throw DissectionAbandoned(reason && *reason ? reason : "abandoned by the dissector");
}

void register_string_preference(mg_pref_module* module, const char* name, const char* title, const char* description,
                                char* variable, int size, int (*accepts)(const char*), const char* expected) {
    // Beyond the checks of the other kinds, the variable needs a size of at least one character,
    // the least that can hold a terminated string. accepts and expected may be null as far as this
    // check goes.
    if (module && name && variable && size > 0)
        Host::active().preferences().register_string(module, name, title, description, variable, size, accepts,
                                                     expected);
}

// One function per slot, with the number built into it: the exception can then name the slot that
// was called, which a single shared trap could not know.
template <int Slot>
void trap() {
    throw UnsupportedService(Slot);
}

template <std::size_t... Slots>
std::array<mg_service_fn, MG_SERVICE_SLOTS> traps(std::index_sequence<Slots...>) {
    // The pack expands in order, so element i of the array is trap<i>.
    return {reinterpret_cast<mg_service_fn>(&trap<static_cast<int>(Slots)>)...};
}

// Fn is spelled out at each use, so the compiler checks the function against the slot's declared
// type before the cast. The cast alone would accept a function of another signature, and the
// mistake would show only when a plug-in called it.
template <typename Fn>
mg_service_fn slot_entry(Fn function) {
    return reinterpret_cast<mg_service_fn>(function);
}

}  // namespace

// Both known columns count as enabled whenever there is a column set at all.
int column_is_enabled(mg_column_set* columns, int column) { return columns && is_known_column(column) ? 1 : 0; }

// The text is copied into the column as it is, with no formatting, so a '%' in it stays a '%'.
// Null clears the column.
void column_set_text(mg_column_set* columns, int column, const char* text) {
    if (!columns || !is_known_column(column)) return;
    column_text(columns, column).assign(text ? text : "");
}

int buffer_length(mg_buffer* buffer) {
    if (!buffer) no_buffer("buffer_length");
    return buffer->length;
}

#if defined(__SSE2__)
namespace {
// Bit i set when data[at + i] is the byte sought; sixteen bytes.
inline unsigned matches16(const uint8_t* data, int at, uint8_t byte) {
    // The load needs no alignment, but all sixteen bytes from data + at must be readable; the
    // caller sees to that.
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    // With matches at positions 2 and 5 the mask is 100100 in binary, and counting its trailing
    // zeros gives 2, the first match.
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(byte)))));
}

// The first `byte` in data[from, limit), or -1. Most searches end within a
// few bytes, where the library's call and set-up cost more than the search
// (measured: a tenth of the plug-in's time), so the first sixteen bytes are
// compared in place; longer searches go to the library's wider one. The load
// may reach past `limit` but never past the buffer's `length` bytes, which
// are all readable: near its end one load ending at its last byte does it.
inline int find_in_place_first(const uint8_t* data, int length, int from, int limit, uint8_t byte) {
    // Drops a match the wide load found past the range. It is the lowest match, so no other can
    // lie before the limit.
    const auto within = [limit](int found) { return found < limit ? found : -1; };
    // With length 100, from 10 and limit 20 the load covers bytes 10 to 25. A match at 15 is
    // returned, one at 22 is refused by within.
    if (from + 16 <= length) {
        if (const unsigned found = matches16(data, from, byte)) return within(from + __builtin_ctz(found));
        // The sixteen bytes held no match. If they reached the limit the search is over, and the
        // length given to memchr below stays above zero.
        if (from + 16 >= limit) return -1;
        const void* found = std::memchr(data + from + 16, byte, static_cast<std::size_t>(limit - from - 16));
        return found ? static_cast<int>(static_cast<const uint8_t*>(found) - data) : -1;
    }
    if (length >= 16) {
        const int last = length - 16;
        // With length 20 and from 10, last is 4 and the load covers bytes 4 to 19. Shifting right
        // by 6 throws away the matches before from and makes bit 0 stand for byte 10. The shift
        // stays below sixteen because from is less than length.
        const unsigned found = matches16(data, last, byte) >> (from - last);
        return found ? within(from + __builtin_ctz(found)) : -1;
    }
    // The whole buffer is shorter than one load, so the bytes are compared singly.
    for (int at = from; at < limit; ++at)
        if (data[at] == byte) return at;
    return -1;
}
}  // namespace
#endif

// The two calls a plug-in makes most: as little as a checked call can be.
uint8_t buffer_byte_at(mg_buffer* buffer, int offset) {
    if (!buffer) [[unlikely]]
        no_buffer("buffer_byte_at");
    // A buffer's length is never negative, so one unsigned test covers both ends.
    if (static_cast<unsigned>(offset) >= static_cast<unsigned>(buffer->length)) [[unlikely]]
        out_of_bounds("buffer_byte_at", offset, 1, buffer);
    return buffer->data[offset];
}

int buffer_find_byte(mg_buffer* buffer, int offset, int length, uint8_t byte) {
    if (!buffer) [[unlikely]]
        no_buffer("buffer_find_byte");
    // An offset equal to the length is allowed, unlike in buffer_byte_at, and means an empty
    // search. A negative offset turns into a huge unsigned value and fails the same test.
    if (static_cast<unsigned>(offset) > static_cast<unsigned>(buffer->length) || length < 0) [[unlikely]]
        out_of_bounds("buffer_find_byte", offset, length, buffer);
    const int available = buffer->length - offset;
    // A length past the end is cut, not refused: 50 bytes from offset 90 of a buffer of 100
    // searches 10. A negative length has already thrown above.
    const int searched = length < available ? length : available;
    if (searched <= 0) return -1;
#if defined(__SSE2__)
    // The result counts from the start of the buffer, not from offset, so it can be used as the
    // next call's offset directly.
    return find_in_place_first(buffer->data, buffer->length, offset, offset + searched, byte);
#else
    const void* found = std::memchr(buffer->data + offset, byte, static_cast<std::size_t>(searched));
    return found ? static_cast<int>(static_cast<const uint8_t*>(found) - buffer->data) : -1;
#endif
}

// The result is terminated, and a zero byte in the span cannot cut it short because it is shown as
// \x00. An empty span gives an empty text.
const char* buffer_printable_text(mg_buffer* buffer, int offset, int length) {
    check_span("buffer_printable_text", buffer, offset, length);
    Arena& arena = Host::active().arena();
    // Room for the worst case; what the text does not use goes back.
    char* text = arena.allocate_text(printable_capacity(static_cast<std::size_t>(length)));
    const std::size_t written = write_printable(buffer->data + offset, static_cast<std::size_t>(length), text);
    // Three bytes 'a', newline and 0x01 reserve 13 characters and write 1 + 2 + 4 = 7, so 8 are
    // kept with the terminator. Nothing else is allocated from the arena between the two calls, so
    // this text is still the latest.
    arena.trim_latest(text, written + 1);
    return text;
}

// Copies up to the first zero byte, the end of the buffer or size - 1 bytes, whichever comes
// first, and returns the count without the terminator. A bad offset throws even when there is no
// destination to fill.
int buffer_copy_string(mg_buffer* buffer, int offset, int size, char* destination) {
    if (!buffer) [[unlikely]]
        no_buffer("buffer_copy_string");
    if (static_cast<unsigned>(offset) > static_cast<unsigned>(buffer->length)) [[unlikely]]
        out_of_bounds("buffer_copy_string", offset, size, buffer);
    // With no room even for a terminator the destination is left untouched, so a result of 0 does
    // not prove that it holds an empty string.
    if (size < 1 || !destination) return 0;
    const int available = buffer->length - offset;
    const int limit = size - 1 < available ? size - 1 : available;
    // An empty message may have no bytes at all to point at.
    if (limit <= 0) {
        destination[0] = '\0';
        return 0;
    }
    const uint8_t* from = buffer->data + offset;
    const void* nul = std::memchr(from, 0, static_cast<std::size_t>(limit));
    // With size 8 and the five bytes "ab", zero, "cd" left, limit is 5 and the zero byte makes
    // count 2. The terminator fits in each case, as count is at most size - 1.
    const int count = nul ? static_cast<int>(static_cast<const uint8_t*>(nul) - from) : limit;
    std::memcpy(destination, from, static_cast<std::size_t>(count));
    destination[count] = '\0';
    return count;
}

// The view points at the buffer's own bytes, so they must outlive it. Reads through it do not pass
// the offset checks of the other calls; the caller keeps to the length.
mg_byte_view buffer_view(mg_buffer* buffer) {
    if (!buffer) no_buffer("buffer_view");
    return mg_byte_view{buffer->data, buffer->length};
}

const uint8_t* wanted_fields(int* count) {
    int wanted = 0;
    const uint8_t* fields = Host::active().wanted_fields(wanted);
    // count may be null when the caller wants just the pointer.
    if (count) *count = wanted;
    return fields;
}

mg_buffer* buffer_subset(mg_buffer* buffer, int offset, int length, int reported_length) {
    check_span("buffer_subset", buffer, offset, length);
    // The subset shares the parent's bytes and copies none. Origins add up, so a subset at offset
    // 5 of a buffer whose origin is 20 gets origin 25, through any depth of nesting. A reported
    // length below the real one is raised to it.
    return Host::active().arena().make<mg_buffer>(mg_buffer{
        buffer->data + offset, length, reported_length < length ? length : reported_length, buffer->origin + offset});
}

mg_tree* open_subtree(mg_item* item, int subtree) {
    // Without a tree the add calls return a null item, which gives a null tree here and null items
    // again below it. A dissector can thus run the same calls whether or not a tree is built.
    if (!item) return nullptr;
    item->tree.subtree = subtree;
    // The subtree is a member of the item, not an allocation of its own, so it lives as long as
    // the item. A second call on the same item returns the same tree with the new subtree id.
    return &item->tree;
}

mg_item* add_field_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, int) {
    check_span("add_field_item", buffer, start, length);
    Host& host = Host::active();
    check_field(host, field);
    if (!tree) return nullptr;
    // Protocols and fields share one id space, so the registry entry decides which kind of item
    // this is. The id must have passed check_field by now. The last parameter has no name and does
    // not affect the item.
    const bool protocol = host.registry().entry(field).is_protocol;
    return append_item(host.arena(), tree->owner, protocol ? mg_item_kind::protocol : mg_item_kind::field, field,
                       buffer, start, length, nullptr, false);
}

mg_item* add_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, const char* text) {
    return add_string(tree, field, buffer, start, length, text, false);
}

mg_item* add_hidden_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, const char* text) {
    return add_string(tree, field, buffer, start, length, text, true);
}

mg_item* add_span_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, int hidden) {
    Host& host = Host::active();
    // The checks, and their order, of the two calls this one stands for.
    const bool wanted = host.wants_field(field);
    // When the field is wanted, a bad span is reported under the name of the text call, which
    // would have met it first; otherwise under that of the add call.
    if (wanted) check_span("buffer_printable_text", buffer, start, length);
    check_span(hidden ? "add_hidden_string_item" : "add_string_item", buffer, start, length);
    check_field(host, field);
    if (!tree) return nullptr;
    Arena& arena = host.arena();
    const char* text = "";
    // The text is escaped straight into the arena, so it needs no keep_text. For an unwanted field
    // that work is skipped, but the item is still added with an empty text.
    if (wanted) {
        char* written = arena.allocate_text(printable_capacity(static_cast<std::size_t>(length)));
        const std::size_t used = write_printable(buffer->data + start, static_cast<std::size_t>(length), written);
        arena.trim_latest(written, used + 1);
        text = written;
    }
    return append_item(arena, tree->owner, mg_item_kind::string, field, buffer, start, length, text, hidden != 0);
}

// Takes a finished text in place of a format, so a '%' in it is kept. Errors carry the name
// add_text_item. Unlike that call it keeps the text without asking whether every field is wanted.
mg_item* add_text_line(mg_tree* tree, mg_buffer* buffer, int start, int length, const char* text) {
    check_span("add_text_item", buffer, start, length);
    if (!tree) return nullptr;
    Arena& arena = Host::active().arena();
    return append_item(arena, tree->owner, mg_item_kind::text, -1, buffer, start, length, keep_text(arena, text),
                       false);
}

namespace {

mg_sdp_lines* begin_sdp_lines(mg_tree* tree, mg_buffer* buffer, int start, int length) {
    check_span("begin_sdp_lines", buffer, start, length);
    const Host::SdpLineReader& reader = Host::active().sdp_line_reader();
    // Null means that no lines are collected, for want of a tree or of a reader. The caller can go
    // on handing over lines, as add_sdp_line ignores them when lines is null.
    if (!tree || !reader.begin) return nullptr;
    return reader.begin(tree, buffer, start, length);
}

void add_sdp_line(mg_sdp_lines* lines, mg_buffer* buffer, int start, int length, const char* text, int text_length) {
    // The span and the text are checked before lines, so a bad call throws whether or not the
    // lines are being collected.
    check_span("add_sdp_line", buffer, start, length);
    if (!text || text_length < 0) throw BoundsError("add_sdp_line: no text");
    if (!lines) return;
    Host::active().sdp_line_reader().add(lines, buffer, start, length, text, text_length);
}

}  // namespace

std::array<mg_service_fn, MG_SERVICE_SLOTS> make_service_table() {
    // Traps go in first and the assignments below replace them, so a slot that nothing fills
    // throws UnsupportedService with its number when called.
    auto table = traps(std::make_index_sequence<MG_SERVICE_SLOTS>{});
    table[MG_SLOT_COLUMN_IS_ENABLED] = slot_entry<mg_column_is_enabled_fn>(column_is_enabled);
    table[MG_SLOT_COLUMN_SET_FORMATTED] = slot_entry<mg_column_set_formatted_fn>(column_set_formatted);
    table[MG_SLOT_COLUMN_SET_TEXT] = slot_entry<mg_column_set_text_fn>(column_set_text);
    table[MG_SLOT_REGISTER_PROTOCOL] = slot_entry<mg_register_protocol_fn>(register_protocol);
    table[MG_SLOT_REGISTER_FIELDS] = slot_entry<mg_register_fields_fn>(register_fields);
    table[MG_SLOT_REGISTER_SUBTREES] = slot_entry<mg_register_subtrees_fn>(register_subtrees);
    table[MG_SLOT_BIND_HANDLE] = slot_entry<mg_bind_handle_fn>(bind_handle);
    table[MG_SLOT_UNBIND_HANDLE] = slot_entry<mg_unbind_handle_fn>(unbind_handle);
    table[MG_SLOT_LOOKUP_DISSECTOR] = slot_entry<mg_lookup_dissector_fn>(lookup_dissector);
    table[MG_SLOT_NEW_DISSECTOR_HANDLE] = slot_entry<mg_new_dissector_handle_fn>(new_dissector_handle);
    table[MG_SLOT_INVOKE_DISSECTOR] = slot_entry<mg_invoke_dissector_fn>(invoke_dissector);
    table[MG_SLOT_OPEN_SUBTREE] = slot_entry<mg_open_subtree_fn>(open_subtree);
    table[MG_SLOT_ADD_FIELD_ITEM] = slot_entry<mg_add_field_item_fn>(add_field_item);
    table[MG_SLOT_ADD_STRING_ITEM] = slot_entry<mg_add_string_item_fn>(add_string_item);
    // Shares the function type of the visible string item, so the compiler cannot tell the two
    // apart if their slots are swapped.
    table[MG_SLOT_ADD_HIDDEN_STRING_ITEM] = slot_entry<mg_add_string_item_fn>(add_hidden_string_item);
    table[MG_SLOT_ADD_TEXT_ITEM] = slot_entry<mg_add_text_item_fn>(add_text_item);
    table[MG_SLOT_BUFFER_SUBSET] = slot_entry<mg_buffer_subset_fn>(buffer_subset);
    table[MG_SLOT_BUFFER_LENGTH] = slot_entry<mg_buffer_length_fn>(buffer_length);
    table[MG_SLOT_BUFFER_BYTE_AT] = slot_entry<mg_buffer_byte_at_fn>(buffer_byte_at);
    table[MG_SLOT_BUFFER_FIND_BYTE] = slot_entry<mg_buffer_find_byte_fn>(buffer_find_byte);
    table[MG_SLOT_BUFFER_PRINTABLE_TEXT] = slot_entry<mg_buffer_printable_text_fn>(buffer_printable_text);
    table[MG_SLOT_BUFFER_COPY_STRING] = slot_entry<mg_buffer_copy_string_fn>(buffer_copy_string);
    table[MG_SLOT_REGISTER_PREFERENCE_MODULE] =
        slot_entry<mg_register_preference_module_fn>(register_preference_module);
    table[MG_SLOT_REGISTER_UINT_PREFERENCE] = slot_entry<mg_register_uint_preference_fn>(register_uint_preference);
    table[MG_SLOT_REGISTER_BOOL_PREFERENCE] = slot_entry<mg_register_bool_preference_fn>(register_bool_preference);
    table[MG_SLOT_BUFFER_VIEW] = slot_entry<mg_buffer_view_fn>(buffer_view);
    // Takes the table partly filled. For a slot written both there and below this call, the
    // assignment below is the one that stays.
    install_model_operations(table);
    table[MG_SLOT_WANTED_FIELDS] = slot_entry<mg_wanted_fields_fn>(wanted_fields);
    table[MG_SLOT_ADD_SPAN_STRING_ITEM] = slot_entry<mg_add_span_string_item_fn>(add_span_string_item);
    table[MG_SLOT_ABANDON_MESSAGE] = slot_entry<mg_abandon_message_fn>(abandon_message);
    table[MG_SLOT_REGISTER_STRING_PREFERENCE] =
        slot_entry<mg_register_string_preference_fn>(register_string_preference);
    table[MG_SLOT_BEGIN_SDP_LINES] = slot_entry<mg_begin_sdp_lines_fn>(begin_sdp_lines);
    table[MG_SLOT_ADD_SDP_LINE] = slot_entry<mg_add_sdp_line_fn>(add_sdp_line);
    return table;
}

}  // namespace mgdump::ops
