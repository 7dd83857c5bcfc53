/*
 * Turns the numbers of binary MEGACO into text: package and item names, termination IDs and SDP
 * lines. Names come from binary searches in the generated sorted tables, with hexadecimal where a
 * number is unknown. Termination IDs are cut into levels by a structure held in two globals, which
 * megaco_set_termid_levels replaces after its text has parsed in full. The text functions read
 * octets from the message buffer and write into the caller's storage, cut to the size given.
 */
#include "ber/names.h"

#include <cstdio>
#include <cstring>

#include "ber/ber.h"
#include "ber/tlv.h"
#include "plugin/services.h"

// The first megaco_termid_level_count entries are the structure in use; what lies after them has
// no meaning.
int megaco_termid_levels[megaco_max_levels] = {8, 8, 8};
int megaco_termid_level_count = 3;

// Narrows to the first entry whose id is not below package, which relies on the table's order.
// With ids 1, 4, 9 and package 4, high drops to 1, then low rises to 1, and entry 1 matches. For
// package 10 low ends at the count, so that is tested before the entry is read. Null means no such
// id.
const char* megaco_package_name_of(uint16_t package) {
    int low = 0, high = megaco_package_name_count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (megaco_package_names[middle].id < package)
            low = middle + 1;
        else
            high = middle;
    }
    return low < megaco_package_name_count && megaco_package_names[low].id == package ? megaco_package_names[low].name
                                                                                      : nullptr;
}

const char* megaco_item_name_of(uint16_t package, megaco_item_scope scope, uint16_t item) {
    // Packs the three parts so that one comparison follows the table's order: package, then scope,
    // then item. Package 2, signal, item 5 gives 0x02020005. The key needs 40 bits, hence the
    // 64-bit type.
    const auto key = [](uint16_t p, megaco_item_scope s, uint16_t i) {
        return (static_cast<uint64_t>(p) << 24) | (static_cast<uint64_t>(s) << 16) | i;
    };
    const uint64_t wanted = key(package, scope, item);
    int low = 0, high = megaco_item_name_count;
    while (low < high) {
        const int middle = (low + high) / 2;
        const megaco_item_name& entry = megaco_item_names[middle];
        if (key(entry.package, entry.scope, entry.id) < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == megaco_item_name_count) return nullptr;
    const megaco_item_name& found = megaco_item_names[low];
    return key(found.package, found.scope, found.id) == wanted ? found.name : nullptr;
}

// May have filled part of levels when it returns 0, so callers should not parse straight into the
// structure in use.
int megaco_parse_termid_levels(const char* text, int* levels) {
    int count = 0, total = 0;
    const char* at = text;
    for (;;) {
        int bits = 0, digits = 0;
        while (*at >= '0' && *at <= '9' && digits < 3) bits = bits * 10 + (*at++ - '0'), ++digits;
        // Refuses an empty level ("8//8" or a trailing '/'), a width outside 1 to 32, and a ninth
        // level before it could be written past the array. Reading at most three digits keeps bits
        // small; a fourth digit then fails the '/' test below.
        if (digits == 0 || bits < 1 || bits > 32 || count == megaco_max_levels) return 0;
        levels[count++] = bits;
        total += bits;
        if (*at == '\0') break;
        if (*at++ != '/') return 0;
    }
    // "32/32" makes 64 bits and gives 2; "32/32/1" makes 65 and gives 0.
    return total <= 64 ? count : 0;
}

bool megaco_set_termid_levels(const char* text) {
    // Parsed into a local array first, so a bad text leaves the current structure whole.
    int levels[megaco_max_levels];
    const int count = megaco_parse_termid_levels(text, levels);
    if (count == 0) return false;
    std::memcpy(megaco_termid_levels, levels, sizeof levels);
    megaco_termid_level_count = count;
    return true;
}

// Must run before wildcards are added; the wildcard octets stay unset, as the count says how many
// may be read.
void megaco_termination_id_init(megaco_termination_id& id) {
    id.id_start = id.id_length = 0;
    id.wildcard_count = 0;
}

void megaco_termination_id_add_wildcard(megaco_termination_id& id, uint8_t field) {
    // A ninth wildcard is dropped silently. The limit of eight also bounds the arrays in
    // megaco_termination_id_text.
    if (id.wildcard_count < static_cast<int>(sizeof id.wildcards)) id.wildcards[id.wildcard_count++] = field;
}

namespace {

// Written digit by digit: a formatted print an octet cost more than the rest of the ID's text.
void hex_octets(mg_buffer* buffer, int start, int length, char* out, int size) {
    static const char digits[] = "0123456789abcdef";
    int written = std::snprintf(out, static_cast<std::size_t>(size), "0x");
    // Leaves room for two digits and the terminator, so a long value is cut after a whole octet:
    // size 10 holds "0x" and three octets.
    for (int i = 0; i < length && written + 3 < size; ++i) {
        const uint8_t octet = host_byte_at(buffer, start + i);
        out[written++] = digits[octet >> 4];
        out[written++] = digits[octet & 15];
        out[written] = '\0';
    }
}

}  // namespace

void megaco_termination_id_text(mg_buffer* buffer, const megaco_termination_id& id, char* out, int size) {
    // Tested before the levels, since a 64-bit structure would otherwise show these octets as
    // plain bits.
    if (id.wildcard_count == 0 && id.id_length == 8) {
        bool root = true;
        for (int i = 0; i < 8; ++i) root = root && host_byte_at(buffer, id.id_start + i) == 0xff;
        if (root) {
            std::snprintf(out, static_cast<std::size_t>(size), "ROOT");
            return;
        }
    }
    int total = 0;
    for (int level = 0; level < megaco_termid_level_count; ++level) total += megaco_termid_levels[level];
    // The levels take whole octets: what they leave of the last is zero.
    if ((total + 7) / 8 != id.id_length || total > 64) {
        // With 8/8/8 an ID of four octets ends here, shown without its wildcards. Past this point
        // the ID has one to eight octets, which the octets array below relies on.
        hex_octets(buffer, id.id_start, id.id_length, out, size);
        return;
    }
    // Where a wildcard stands: counted from the id's first bit, '$' or '*',
    // and whether it takes the levels after its own too.
    int wild_at[8], wild_count = 0;
    char wild_mark[8];
    bool wild_recursive[8];
    const int last_bit = id.id_length * 8 - 1;
    for (int i = 0; i < id.wildcard_count; ++i) {
        const uint8_t field = id.wildcards[i];
        // The low six bits count back from the ID's last bit. In a three-octet ID, 0x87 gives 23 -
        // 7 = 16, a '*' at the start of the third level; 0x57 gives 0, a recursive '$' that is the
        // whole text.
        int at = last_bit - (field & 0x3f);
        if (at < 0) at = 0;
        int j = wild_count++;
        // Insertion sort by position, because the output loop below looks at one next wildcard as
        // it moves forward through the bits.
        while (j > 0 && wild_at[j - 1] > at) {
            wild_at[j] = wild_at[j - 1];
            wild_mark[j] = wild_mark[j - 1];
            wild_recursive[j] = wild_recursive[j - 1];
            --j;
        }
        wild_at[j] = at;
        wild_mark[j] = (field & 0x80) ? '*' : '$';
        wild_recursive[j] = (field & 0x40) != 0;
    }
    // The octets read once: the bits below are shown one at a time.
    uint8_t octets[8];
    for (int i = 0; i < id.id_length; ++i) octets[i] = host_byte_at(buffer, id.id_start + i);
    int written = 0, bit = 0, next_wild = 0;
    for (int level = 0; level < megaco_termid_level_count && written < size - 2; ++level) {
        if (level) out[written++] = '/';
        const int level_end = bit + megaco_termid_levels[level];
        bool stop = false;
        for (; bit < level_end && written < size - 2; ++bit) {
            if (next_wild < wild_count && wild_at[next_wild] == bit) {
                out[written++] = wild_mark[next_wild];
                stop = wild_recursive[next_wild];
                ++next_wild;
                // The mark stands for the rest of its level, so those bits are skipped.
                bit = level_end;
                break;
            }
            out[written++] = (octets[bit / 8] >> (7 - bit % 8)) & 1 ? '1' : '0';
        }
        bit = level_end;
        if (stop) break;
    }
    out[written] = '\0';
}

void megaco_ber_pkgd_name_text(mg_buffer* buffer, int start, int length, const char* label, char* out, int size) {
    if (length != 4) {
        hex_octets(buffer, start, length, out, size);
        return;
    }
    const uint16_t package = static_cast<uint16_t>(host_byte_at(buffer, start) << 8 | host_byte_at(buffer, start + 1));
    const uint16_t item = static_cast<uint16_t>(host_byte_at(buffer, start + 2) << 8 | host_byte_at(buffer, start + 3));
    // The order of the tests counts: a label with both "signal" and "event" is taken as a signal,
    // and one that matches nothing as a property.
    megaco_item_scope scope = megaco_item_scope::property;
    if (std::strstr(label, "signal") || std::strstr(label, "Signal"))
        scope = megaco_item_scope::signal;
    else if (std::strstr(label, "stat"))
        scope = megaco_item_scope::statistics;
    else if (std::strstr(label, "event") || std::strstr(label, "pkgd"))
        scope = megaco_item_scope::event;
    // 0xffff is the wildcard and is answered before the table is searched.
    const char* package_name = package == 0xffff ? "*" : megaco_package_name_of(package);
    const char* item_name = item == 0xffff ? "*" : megaco_item_name_of(package, scope, item);
    char package_text[16], item_text[16];
    if (!package_name) std::snprintf(package_text, sizeof package_text, "0x%04x", package);
    if (!item_name) std::snprintf(item_text, sizeof item_text, "0x%04x", item);
    // The native pseudo-package (SDP and IP items) has no name of its own.
    if (package == 0 && item_name)
        std::snprintf(out, static_cast<std::size_t>(size), "%s", item_name);
    else
        std::snprintf(out, static_cast<std::size_t>(size), "%s/%s", package_name ? package_name : package_text,
                      item_name ? item_name : item_text);
}

megaco_sdp_value megaco_ber_sdp_line(mg_buffer* buffer, mg_tree* tree, int content, int end, char* line, int size,
                                     int* line_length) {
    // While letter is 0, nothing has been added to the tree and line and line_length are
    // untouched, so callers must check the letter before using them.
    megaco_sdp_value found{0, 0, 0};
    // name [0] of four octets: 00 00 B0 0n, n the line's letter.
    static const char letters[] = "vosiuepcbzkatrm";
    // The length test comes first, so the six octets read here and below lie inside the property.
    if (end - content < 6 || host_byte_at(buffer, content) != 0x80 || host_byte_at(buffer, content + 1) != 4)
        return found;
    if (host_byte_at(buffer, content + 2) != 0 || host_byte_at(buffer, content + 3) != 0 ||
        host_byte_at(buffer, content + 4) != 0xb0)
        return found;
    // 00 00 B0 08 gives 8, the eighth letter, 'c'.
    const int letter = host_byte_at(buffer, content + 5);
    if (letter < 1 || letter > 15) return found;
    // value [1]: a SEQUENCE OF OCTET STRING. What breaks it is the walk's to
    // mark: here the line just ends there.
    ber_tlv value{}, octets{};
    ber_fault fault{};
    if (!ber_read_element(buffer, content + 6, end, value, fault) || value.tag_class != ber_class_context ||
        value.tag != 1 || !value.constructed)
        return found;
    // From here the letter is returned even if no value can be read; start and end then stay 0.
    found.letter = letters[letter - 1];
    char shown[256];
    int written = std::snprintf(shown, sizeof shown, "%c=", found.letter);
    int copied = 0;
    if (line && size >= 2) {
        line[0] = found.letter;
        line[1] = '=';
        copied = 2;
    }
    const mg_byte_view& view = megaco_view_of(buffer);
    bool first = true;
    for (int at = value.content; at < value.content_end; at = octets.end) {
        if (!ber_read_element(buffer, at, value.content_end, octets, fault) ||
            octets.tag_class != ber_class_universal || octets.tag != 4 || octets.constructed)
            break;
        const int length = octets.content_end - octets.content;
        if (first) found.start = octets.content, found.end = octets.content_end;
        // snprintf returns the length it wanted, so written can pass the size of shown after a
        // cut. This test then stops further appends and keeps the size subtraction from wrapping.
        if (written < static_cast<int>(sizeof shown) - 2)
            written += std::snprintf(shown + written, sizeof shown - static_cast<std::size_t>(written), "%s%s",
                                     first ? "" : " ", host_printable_text(buffer, octets.content, length));
        // The copy reads the view's memory directly, so a value reaching past the view is left out
        // of line.
        if (line && octets.content_end <= view.length) {
            if (!first && copied < size) line[copied++] = ' ';
            // With size 1024 and 1020 copied, a value of 10 octets is cut to 4. No terminator is
            // written: the count in line_length marks the end.
            const int room = size - copied < length ? size - copied : length;
            if (room > 0) std::memcpy(line + copied, view.data + octets.content, static_cast<std::size_t>(room));
            copied += room > 0 ? room : 0;
        }
        first = false;
    }
    if (line_length) *line_length = copied;
    host_add_string_item(tree, megaco_ber_field_sdp, buffer, content, end - content, shown);
    return found;
}
