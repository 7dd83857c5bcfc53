// Names for the numbers of the binary encoding: package items (from the
// generated ber/package_names.cpp), termination IDs per a level structure,
// and the Local/Remote properties that stand for SDP lines.
#ifndef MEGACO_BER_NAMES_H
#define MEGACO_BER_NAMES_H

#include <stdint.h>

#include "mgdump/service_table.h"

enum class megaco_item_scope : uint8_t { property, event, signal, statistics };

struct megaco_package_name {
    uint16_t id;
    const char* name;
};

struct megaco_item_name {
    uint16_t package;
    megaco_item_scope scope;
    uint16_t id;
    const char* name;
};

// Sorted by id, and by package, scope and id.
extern const megaco_package_name megaco_package_names[];
extern const int megaco_package_name_count;
extern const megaco_item_name megaco_item_names[];
extern const int megaco_item_name_count;

const char* megaco_package_name_of(uint16_t package);
const char* megaco_item_name_of(uint16_t package, megaco_item_scope scope, uint16_t item);

// The bits of each level of a termination ID, most significant level first:
// common stacks use 8/8/8. Set from the termid_levels preference.
constexpr int megaco_max_levels = 8;
extern int megaco_termid_levels[megaco_max_levels];
extern int megaco_termid_level_count;
// Reads "8/8/8" (one to eight levels of 1 to 32 bits); false, changing nothing, when it is not that.
// Reads "8/8/8" (one to eight levels of 1 to 32 bits, 64 in all) into
// levels; the number of levels, or 0 when the text is not that.
int megaco_parse_termid_levels(const char* text, int* levels);
// Takes a level structure into use; false, changing nothing, when it is bad.
bool megaco_set_termid_levels(const char* text);

struct megaco_termination_id {
    int id_start, id_length;  // the id octets in the message
    int wildcard_count;
    uint8_t wildcards[8];
};

void megaco_termination_id_init(megaco_termination_id& id);
void megaco_termination_id_add_wildcard(megaco_termination_id& id, uint8_t field);
// "ROOT", the levels' bits joined by '/' with '$' or '*' where a wildcard
// stands, or the octets in hexadecimal when they do not fit the levels.
void megaco_termination_id_text(mg_buffer* buffer, const megaco_termination_id& id, char* out, int size);

// A PkgdName (package and item, two octets each) as "package/item" by name,
// or by number where no name is known; label (the component's name) tells
// whether the item is a property, event, signal or statistic.
void megaco_ber_pkgd_name_text(mg_buffer* buffer, int start, int length, const char* label, char* out, int size);

// For a PropertyParm of a Local or Remote descriptor whose name stands for
// an SDP line, the line ("c=IN IP4 192.0.2.1") as an item over the
// property. content..end is the PropertyParm's content. Gives the line's
// letter (0 for none) and where its first value's octets lie. When line is
// given, the line's own octets (its letter, '=', the values joined by one
// blank) are copied there too, cut to size, their count in line_length.
struct megaco_sdp_value {
    char letter;
    int start, end;
};
constexpr int megaco_sdp_line_size = 1024;
megaco_sdp_value megaco_ber_sdp_line(mg_buffer* buffer, mg_tree* tree, int content, int end, char* line = nullptr,
                                     int size = 0, int* line_length = nullptr);

#endif
