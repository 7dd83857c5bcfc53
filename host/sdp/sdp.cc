#include "host/sdp/sdp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/core/model_operations.h"
#include "host/core/operations.h"
#include "host/core/printable.h"
#include "host/sdp/byte_map.h"

namespace mgdump {

namespace {

using sdp::ByteMap;
using sdp::Span;

// Ids of the one active host's registration.
int proto_sdp = -1;
int field_version = -1;
int field_owner = -1;
int field_owner_username = -1;
int field_owner_session_id = -1;
int field_owner_session_version = -1;
int field_owner_network_type = -1;
int field_owner_address_type = -1;
int field_owner_address = -1;
int field_session_name = -1;
int field_information = -1;
int field_uri = -1;
int field_email = -1;
int field_phone = -1;
int field_connection = -1;
int field_connection_network_type = -1;
int field_connection_address_type = -1;
int field_connection_address = -1;
int field_bandwidth = -1;
int field_time = -1;
int field_repeat_time = -1;
int field_time_zone = -1;
int field_encryption_key = -1;
int field_session_attribute = -1;
int field_media_attribute = -1;
int field_attribute_name = -1;
int field_attribute_value = -1;
int field_rtpmap_payload_type = -1;
int field_rtpmap_encoding_name = -1;
int field_rtpmap_clock_rate = -1;
int field_rtpmap_channels = -1;
int field_fmtp_format = -1;
int field_fmtp_parameter = -1;
int field_ptime = -1;
int field_media = -1;
int field_media_type = -1;
int field_media_port = -1;
int field_media_protocol = -1;
int field_media_format = -1;
int field_invalid_line = -1;
int field_malformed = -1;

int subtree_sdp = -1;
int subtree_sdp_line = -1;

#define SDP_FIELD(id, name, filter, description) \
    { &id, name, filter, MG_FIELD_TYPE_STRING, MG_FIELD_DISPLAY_DEFAULT, 0, 0, description, 0, 0, 0, 0, 0 }

mg_field_record sdp_fields[] = {
    SDP_FIELD(field_version, "Session Description Protocol Version (v)", "sdp.version", "Protocol version"),
    SDP_FIELD(field_owner, "Owner/Creator, Session Id (o)", "sdp.owner", "Originator and session identifier"),
    SDP_FIELD(field_owner_username, "Owner Username", "sdp.owner.username", "Originator's login, or '-'"),
    SDP_FIELD(field_owner_session_id, "Session ID", "sdp.owner.sessionid", "Session identifier"),
    SDP_FIELD(field_owner_session_version, "Session Version", "sdp.owner.version", "Version of this description"),
    SDP_FIELD(field_owner_network_type, "Owner Network Type", "sdp.owner.network_type", "Network type, as IN"),
    SDP_FIELD(field_owner_address_type, "Owner Address Type", "sdp.owner.address_type", "Address type, as IP4"),
    SDP_FIELD(field_owner_address, "Owner Address", "sdp.owner.address", "Address of the originating host"),
    SDP_FIELD(field_session_name, "Session Name (s)", "sdp.session_name", "Session name"),
    SDP_FIELD(field_information, "Session/Media Information (i)", "sdp.information",
              "Session information, or media title in a media section"),
    SDP_FIELD(field_uri, "URI of Description (u)", "sdp.uri", "URI of further description"),
    SDP_FIELD(field_email, "E-mail Address (e)", "sdp.email", "Contact e-mail address"),
    SDP_FIELD(field_phone, "Phone Number (p)", "sdp.phone", "Contact phone number"),
    SDP_FIELD(field_connection, "Connection Information (c)", "sdp.connection_info", "Connection data"),
    SDP_FIELD(field_connection_network_type, "Connection Network Type", "sdp.connection_info.network_type",
              "Network type, as IN"),
    SDP_FIELD(field_connection_address_type, "Connection Address Type", "sdp.connection_info.address_type",
              "Address type, as IP4"),
    SDP_FIELD(field_connection_address, "Connection Address", "sdp.connection_info.address",
              "Connection address; '$' lets the receiver choose"),
    SDP_FIELD(field_bandwidth, "Bandwidth Information (b)", "sdp.bandwidth", "Proposed bandwidth"),
    SDP_FIELD(field_time, "Time Description, active time (t)", "sdp.time", "Start and stop time"),
    SDP_FIELD(field_repeat_time, "Repeat Time (r)", "sdp.repeat_time", "Repeat times"),
    SDP_FIELD(field_time_zone, "Time Zone Adjustments (z)", "sdp.timezone", "Time zone adjustments"),
    SDP_FIELD(field_encryption_key, "Encryption Key (k)", "sdp.encryption_key", "Encryption key"),
    SDP_FIELD(field_session_attribute, "Session Attribute (a)", "sdp.session_attr",
              "Attribute before the first media description"),
    SDP_FIELD(field_media_attribute, "Media Attribute (a)", "sdp.media_attr", "Attribute of a media description"),
    SDP_FIELD(field_attribute_name, "Attribute Name", "sdp.attribute.name", "Attribute name"),
    SDP_FIELD(field_attribute_value, "Attribute Value", "sdp.attribute.value", "Attribute value"),
    SDP_FIELD(field_rtpmap_payload_type, "RTP Payload Type", "sdp.rtpmap.payload_type", "Payload type mapped"),
    SDP_FIELD(field_rtpmap_encoding_name, "Encoding Name", "sdp.rtpmap.encoding_name", "Encoding name"),
    SDP_FIELD(field_rtpmap_clock_rate, "Clock Rate", "sdp.rtpmap.clock_rate", "Clock rate in Hz"),
    SDP_FIELD(field_rtpmap_channels, "Encoding Parameters", "sdp.rtpmap.channels",
              "Encoding parameters, as the channel count"),
    SDP_FIELD(field_fmtp_format, "Format", "sdp.fmtp.format", "Format the parameters apply to"),
    SDP_FIELD(field_fmtp_parameter, "Format Parameter", "sdp.fmtp.parameter", "One format-specific parameter"),
    SDP_FIELD(field_ptime, "Packet Time", "sdp.ptime", "Media per packet, in milliseconds"),
    SDP_FIELD(field_media, "Media Description, name and address (m)", "sdp.media", "Media description"),
    SDP_FIELD(field_media_type, "Media Type", "sdp.media.media", "Media type, as audio"),
    SDP_FIELD(field_media_port, "Media Port", "sdp.media.port",
              "Transport port, with an optional port count; '$' lets the receiver choose"),
    SDP_FIELD(field_media_protocol, "Media Protocol", "sdp.media.proto", "Transport protocol, as RTP/AVP"),
    SDP_FIELD(field_media_format, "Media Format", "sdp.media.format", "One media format"),
    SDP_FIELD(field_invalid_line, "Invalid line", "sdp.invalid_line", "A line that is not a known type=value line"),
    SDP_FIELD(field_malformed, "Malformed", "sdp.malformed", "What is wrong with the line above"),
};

int* const sdp_subtrees[] = {&subtree_sdp, &subtree_sdp_line};

constexpr int sdp_field_count = sizeof sdp_fields / sizeof sdp_fields[0];
constexpr int sdp_subtree_count = sizeof sdp_subtrees / sizeof sdp_subtrees[0];

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits a span into words separated by runs of blanks.
class Words {
public:
    Words(const ByteMap& map, Span span) : map_(map), position_(span.start), end_(span.end) {}
    // The next word, or an empty span when there are no more.
    Span next() {
        // The last word of a trimmed value ends it: nothing to search after it.
        if (position_ >= end_) return Span{end_, end_};
        const int start = map_.first_nonblank(position_, end_);
        position_ = map_.first_blank(start, end_);
        return Span{start, position_};
    }
    Span rest() const { return Span{position_, end_}; }

private:
    const ByteMap& map_;
    int position_;
    int end_;
};

// One description being dissected: its bytes and their map, and where its
// items and their texts are made.
//
// Items are made by the host's own item constructor (ops::append_item),
// without what each call of the string adders pays for: the spans here lie
// inside the buffer by construction, the host is looked up once, and every
// text is the arena's already or a literal that outlives the packet.
//
// The texts of stretches shown as they are, as nearly all are, are cut from
// two copies of the description, each ended by a NUL put over the byte after
// it: one copy for the lines' texts, which never overlap, one for the texts of
// the lines' parts, which never overlap each other nor take in the separator
// after them. Other stretches get a printable text each.
//
// A description written in the message is read from its buffer and its items
// span what they show. One rebuilt from another encoding is read from a text
// that is nowhere in the message: every item then spans the element the text
// came from (placement, in buffer), so that each still points into the message.
class Description {
public:
    Description(Host& host, mg_buffer* buffer, mg_model* model)
        : Description(host, buffer, reinterpret_cast<const char*>(buffer->data), buffer->length, model) {}
    Description(Host& host, mg_buffer* buffer, Span placement, const char* text, int text_length)
        : Description(host, buffer, text, text_length, nullptr) {
        placement_ = placement;
        placed_ = true;
    }

private:
    Description(Host& host, mg_buffer* buffer, const char* text, int text_length, mg_model* model)
        : model_(model),
          arena_(host.arena()),
          buffer_(buffer),
          text_(text, static_cast<std::size_t>(text_length)),
          line_texts_(padded_copy()),
          part_texts_(arena_.allocate_text(text_.size() + 1)),
          map_(arena_, line_texts_, text_length),
          // Fields take ids one after another, so the last one registered has the highest.
          fields_registered_(host.registry().valid(*sdp_fields[sdp_field_count - 1].id)) {
        std::memcpy(part_texts_, line_texts_, text_.size() + 1);
    }

public:
    int length() const { return static_cast<int>(text_.size()); }
    // The message model's SDP block this description fills, if any.
    mg_model* model() const { return model_; }
    mg_buffer* buffer() const { return buffer_; }
    char at(int offset) const { return text_[static_cast<std::size_t>(offset)]; }
    std::string_view view(Span span) const {
        return text_.substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.length()));
    }
    const ByteMap& map() const { return map_; }

    // The description's own item, holding the lines, over whole in buffer.
    mg_item* add_protocol(mg_tree* tree, mg_buffer* buffer, Span whole) const {
        // Ids from another host's registration: the host's adders say which one is unknown.
        mg_item* item = fields_registered_
                            ? ops::append_item(arena_, tree->owner, mg_item_kind::protocol, proto_sdp, buffer,
                                               whole.start, whole.length(), nullptr, false)
                            : ops::add_field_item(tree, proto_sdp, buffer, whole.start, whole.length(), 0);
        item->tree.subtree = subtree_sdp;
        return item;
    }

    mg_item* add(mg_item* parent, int field, Span span, const char* text) const {
        if (placed_) span = placement_;
        if (!fields_registered_) [[unlikely]]
            return ops::add_string_item(&parent->tree, field, buffer_, span.start, span.length(), text);
        return ops::append_item(arena_, parent, mg_item_kind::string, field, buffer_, span.start, span.length(), text,
                                false);
    }

    // shown_as_is: the map's verdict on a stretch that holds span.
    const char* line_text(Span span, bool shown_as_is) {
        return shown_as_is ? cut(line_texts_, span) : printable(span);
    }
    const char* part_text(Span span, bool shown_as_is) {
        return shown_as_is ? cut(part_texts_, span) : printable(span);
    }

private:
    // The bytes, a NUL and zeros up to sixteen past the end for the map to read.
    char* padded_copy() const {
        char* copy = arena_.allocate_text(text_.size() + 16);
        if (!text_.empty()) std::memcpy(copy, text_.data(), text_.size());
        std::memset(copy + text_.size(), 0, 16);
        return copy;
    }
    static const char* cut(char* copy, Span span) {
        copy[span.end] = '\0';
        return copy + span.start;
    }
    const char* printable(Span span) const {
        const auto length = static_cast<std::size_t>(span.length());
        char* text = arena_.allocate_text(printable_capacity(length));
        const std::size_t written =
            write_printable(reinterpret_cast<const uint8_t*>(text_.data()) + span.start, length, text);
        arena_.trim_latest(text, written + 1);
        return text;
    }

    mg_model* model_;
    Arena& arena_;
    mg_buffer* buffer_;
    std::string_view text_;
    char* line_texts_;
    char* part_texts_;
    ByteMap map_;
    bool fields_registered_;
    bool placed_ = false;
    Span placement_{0, 0};
};

// What a line handler needs: the description, the line's item, which its
// parts go beneath, and whether its value is shown as it is.
struct LineContext {
    Description& description;
    mg_item* item;
    Span line;
    bool shown_as_is;
};

Span trim(const LineContext& context, Span span) { return context.description.map().trim(span); }
Words words_of(const LineContext& context, Span span) { return Words(context.description.map(), span); }
std::string_view view(const LineContext& context, Span span) { return context.description.view(span); }

// First offset of c in span, or span.end.
int find_in(const LineContext& context, Span span, char c) {
    for (int i = span.start; i < span.end; ++i)
        if (context.description.at(i) == c) return i;
    return span.end;
}

[[gnu::always_inline]] inline void add_part(const LineContext& context, int field, Span span) {
    context.description.add(context.item, field, span, context.description.part_text(span, context.shown_as_is));
}

void flag(const LineContext& context, Span span, const char* why) {
    context.description.add(context.item, field_malformed, span, why);
}

bool is_number(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

// A port as H.248 writes it: a number with an optional "/count", or the
// wildcards '$' (choose one) and '-' (no port).
bool is_port(std::string_view text) {
    if (text == "$" || text == "-") return true;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return is_number(text);
    return is_number(text.substr(0, slash)) && is_number(text.substr(slash + 1));
}

bool is_decimal(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return is_number(text);
    return is_number(text.substr(0, dot)) && is_number(text.substr(dot + 1));
}

// Attribute names are tokens: letters, digits and a few marks.
bool is_token(std::string_view text) {
    constexpr std::string_view marks = "!#$%&'*+-.^_`{|}~";
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !is_digit(c) && marks.find(c) == std::string_view::npos) return false;
    }
    return !text.empty();
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// Adds one item per word to the fields in order; returns the word count,
// words beyond the fields included.
int add_words(const LineContext& context, Span value, const int* const* fields, int field_count) {
    Words words = words_of(context, value);
    int count = 0;
    for (Span word = words.next(); !word.empty(); word = words.next(), ++count)
        if (count < field_count) add_part(context, *fields[count], word);
    return count;
}

void dissect_version(const LineContext& context, Span value) {
    if (!is_number(view(context, value))) flag(context, context.line, "the version is not a number");
}

void dissect_owner(const LineContext& context, Span value) {
    static const int* const parts[] = {&field_owner_username,        &field_owner_session_id,
                                       &field_owner_session_version, &field_owner_network_type,
                                       &field_owner_address_type,    &field_owner_address};
    if (add_words(context, value, parts, 6) != 6)
        flag(context, context.line,
             "expected 6 parts: username, session ID, session version, network type, address type, address");
}

void dissect_connection(const LineContext& context, Span value) {
    static const int* const parts[] = {&field_connection_network_type, &field_connection_address_type,
                                       &field_connection_address};
    if (add_words(context, value, parts, 3) != 3)
        flag(context, context.line, "expected 3 parts: network type, address type, address");
    if (mg_model* model = context.description.model()) {
        Words words = words_of(context, value);
        words.next();
        words.next();
        const Span address = words.next();
        if (!address.empty())
            ops::model_set_sdp_connection(model, context.description.buffer(), address.start, address.length());
    }
}

// Digits as a number; false when there are none, anything else or too many.
bool read_number(std::string_view text, uint32_t& value) {
    if (text.empty() || text.size() > 9 || !is_number(text)) return false;
    value = 0;
    for (char c : text) value = value * 10 + static_cast<uint32_t>(c - '0');
    return true;
}

// The media line's port (before any "/count") and its formats that are
// payload type numbers.
void model_media(const LineContext& context, Span value) {
    mg_model* model = context.description.model();
    mg_buffer* buffer = context.description.buffer();
    Words words = words_of(context, value);
    words.next();
    const std::string_view port = view(context, words.next());
    uint32_t number = 0;
    const bool valid = read_number(port.substr(0, port.find('/')), number);
    ops::model_add_sdp_media(model, buffer, context.line.start, context.line.length(), number, valid);
    words.next();
    for (Span format = words.next(); !format.empty(); format = words.next())
        if (read_number(view(context, format), number)) ops::model_add_sdp_payload_type(model, number);
}

void dissect_media(const LineContext& context, Span value) {
    static const int* const parts[] = {&field_media_type, &field_media_port, &field_media_protocol};
    Words words = words_of(context, value);
    int count = 0;
    for (Span word = words.next(); !word.empty(); word = words.next(), ++count) {
        add_part(context, count < 3 ? *parts[count] : field_media_format, word);
        if (count == 1 && !is_port(view(context, word)))
            flag(context, word, "the port is not a number, a number/count, '$' or '-'");
    }
    if (count < 4) flag(context, context.line, "expected at least 4 parts: media, port, protocol, format");
    if (context.description.model()) model_media(context, value);
}

void dissect_rtpmap(const LineContext& context, Span value) {
    Words words = words_of(context, value);
    const Span payload_type = words.next();
    if (!payload_type.empty()) add_part(context, field_rtpmap_payload_type, payload_type);
    const Span encoding = words.next();
    const int slash = find_in(context, encoding, '/');
    if (!encoding.empty()) {
        add_part(context, field_rtpmap_encoding_name, Span{encoding.start, slash});
        if (slash < encoding.end) {
            const int second = find_in(context, Span{slash + 1, encoding.end}, '/');
            add_part(context, field_rtpmap_clock_rate, Span{slash + 1, second});
            if (second < encoding.end) add_part(context, field_rtpmap_channels, Span{second + 1, encoding.end});
        }
    }
    if (payload_type.empty() || encoding.empty() || slash == encoding.end || !words.next().empty())
        flag(context, context.line, "expected <payload type> <encoding name>/<clock rate>[/<channels>]");
}

void dissect_fmtp(const LineContext& context, Span value) {
    Words words = words_of(context, value);
    const Span format = words.next();
    if (format.empty()) {
        flag(context, context.line, "expected <format> <parameters>");
        return;
    }
    add_part(context, field_fmtp_format, format);
    Span rest = trim(context, words.rest());
    while (!rest.empty()) {
        const int semicolon = find_in(context, rest, ';');
        const Span parameter = trim(context, Span{rest.start, semicolon});
        if (!parameter.empty()) add_part(context, field_fmtp_parameter, parameter);
        rest = Span{semicolon + 1 < rest.end ? semicolon + 1 : rest.end, rest.end};
    }
}

void dissect_ptime(const LineContext& context, Span value) {
    add_part(context, field_ptime, value);
    if (!is_decimal(view(context, value))) flag(context, value, "the packet time is not a number");
}

void dissect_attribute(const LineContext& context, Span value) {
    const int colon = find_in(context, value, ':');
    const Span name = trim(context, Span{value.start, colon});
    if (name.empty()) {
        flag(context, context.line, "the attribute has no name");
        return;
    }
    add_part(context, field_attribute_name, name);
    const std::string_view attribute = view(context, name);
    if (!is_token(attribute)) flag(context, name, "the attribute name holds characters a name may not");
    if (colon == value.end) return;
    const Span attribute_value = trim(context, Span{colon + 1, value.end});
    if (equals_ignoring_case(attribute, "rtpmap"))
        dissect_rtpmap(context, attribute_value);
    else if (equals_ignoring_case(attribute, "fmtp"))
        dissect_fmtp(context, attribute_value);
    else if (equals_ignoring_case(attribute, "ptime"))
        dissect_ptime(context, attribute_value);
    else if (!attribute_value.empty())
        add_part(context, field_attribute_value, attribute_value);
}

// The field of a line type; attributes depend on the section they are in.
int line_field(char type, bool in_media_section) {
    switch (type) {
        case 'v': return field_version;
        case 'o': return field_owner;
        case 's': return field_session_name;
        case 'i': return field_information;
        case 'u': return field_uri;
        case 'e': return field_email;
        case 'p': return field_phone;
        case 'c': return field_connection;
        case 'b': return field_bandwidth;
        case 't': return field_time;
        case 'r': return field_repeat_time;
        case 'z': return field_time_zone;
        case 'k': return field_encryption_key;
        case 'a': return in_media_section ? field_media_attribute : field_session_attribute;
        case 'm': return field_media;
        default: return -1;
    }
}

mg_item* add_line(const Description& description, mg_item* lines, int field, Span line, const char* text) {
    mg_item* item = description.add(lines, field, line, text);
    item->tree.subtree = subtree_sdp_line;
    return item;
}

void add_invalid_line(Description& description, mg_item* lines, Span line, const char* why) {
    const char* shown = description.line_text(line, description.map().shown_as_is(line));
    mg_item* item = add_line(description, lines, field_invalid_line, line, shown);
    description.add(item, field_malformed, line, why);
}

// One non-empty line, blanks around it already trimmed.
void dissect_line(Description& description, mg_item* lines, Span line, bool& in_media_section) {
    const char type = description.at(line.start);
    if (line.length() < 2 || description.at(line.start + 1) != '=' || type < 'a' || type > 'z') {
        add_invalid_line(description, lines, line, "not a <type>=<value> line");
        return;
    }
    const int field = line_field(type, in_media_section);
    if (field < 0) {
        add_invalid_line(description, lines, line, "unknown line type");
        return;
    }
    // The line ends in a byte that is not a blank, and so does its value.
    const Span value{description.map().first_nonblank(line.start + 2, line.end), line.end};
    const bool shown_as_is = description.map().shown_as_is(value);
    mg_item* item = add_line(description, lines, field, line, description.line_text(value, shown_as_is));
    const LineContext context{description, item, line, shown_as_is};
    switch (type) {
        case 'v':
            // Each v= begins a description of its own (H.248 lists alternatives so).
            in_media_section = false;
            dissect_version(context, value);
            break;
        case 'o': dissect_owner(context, value); break;
        case 'c': dissect_connection(context, value); break;
        case 'm':
            in_media_section = true;
            dissect_media(context, value);
            break;
        case 'a': dissect_attribute(context, value); break;
        default: break;
    }
}

// Each line of text, blanks around it trimmed, to dissect_line.
void dissect_lines(Description& description, mg_item* top, bool& in_media_section) {
    const ByteMap& map = description.map();
    const int length = description.length();
    for (int position = 0; position < length;) {
        const int newline = map.first_newline(position, length);
        Span line{position, newline};
        // A CRLF line keeps its CR until here; blank lines show nothing.
        if (!line.empty() && description.at(line.end - 1) == '\r') --line.end;
        line = map.trim(line);
        if (!line.empty()) dissect_line(description, top, line, in_media_section);
        position = newline + 1;
    }
}

void dissect_sdp(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    if (!tree || !buffer) return;
    // Nothing of a description is made when no output reads any of it; no
    // reader of the model reads its SDP facts.
    Host& host = Host::active();
    if (!host.wants_protocol(proto_sdp)) return;
    Description description(host, buffer, ops::model_of(pinfo));
    mg_item* top = description.add_protocol(tree, buffer, Span{0, description.length()});
    bool in_media_section = false;
    dissect_lines(description, top, in_media_section);
}

}  // namespace

}  // namespace mgdump

// A description rebuilt line by line: where it is shown, its item once the
// first line has made it, and whether its lines so far opened a media section.
struct mg_sdp_lines {
    mg_tree* tree;
    mg_buffer* buffer;
    mgdump::sdp::Span span;
    mg_item* top;
    bool in_media_section;
};

namespace mgdump {

namespace {

mg_sdp_lines* begin_sdp_lines(mg_tree* tree, mg_buffer* buffer, int start, int length) {
    Host& host = Host::active();
    if (!host.wants_protocol(proto_sdp)) return nullptr;
    return host.arena().make<mg_sdp_lines>(tree, buffer, Span{start, start + length}, nullptr, false);
}

void add_sdp_line(mg_sdp_lines* lines, mg_buffer* buffer, int start, int length, const char* text, int text_length) {
    Host& host = Host::active();
    Description description(host, buffer, Span{start, start + length}, text, text_length);
    if (!lines->top) lines->top = description.add_protocol(lines->tree, lines->buffer, lines->span);
    dissect_lines(description, lines->top, lines->in_media_section);
}

}  // namespace

void register_sdp_dissector(Host& host) {
    Registry& registry = host.registry();
    proto_sdp = registry.register_protocol("Session Description Protocol", "SDP", "sdp");
    registry.register_fields(proto_sdp, sdp_fields, sdp_field_count);
    registry.register_subtrees(sdp_subtrees, sdp_subtree_count);
    host.register_named_dissector("sdp", dissect_sdp, proto_sdp);
    host.set_sdp_line_reader({begin_sdp_lines, add_sdp_line});
}

}  // namespace mgdump
