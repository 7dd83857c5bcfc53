/*
 * Prints a line of chosen columns for each packet, after turning the -E settings into options. The
 * constructor resolves every field name once, to a frame field or a registry id, and marks the ids
 * in a table, so that a packet's trees are walked a single time however many columns there are.
 * The items found are then handed out column by column, and quoting is applied last, to a column's
 * finished text in the output buffer. A name that resolves to nothing is held for check(), which
 * the caller should ask before writing, since such a column would just stay empty.
 */
#include "host/output/fields_sink.h"

#include "host/output/byte_output.h"
#include "host/output/frame_fields.h"
#include "host/output/iso_time.h"

#include "host/core/printable.h"

namespace mgdump {

Failure apply_fields_setting(const std::string& setting, FieldsOptions& options) {
    const auto equals = setting.find('=');
    if (equals == std::string::npos) return "bad -E setting '" + setting + "': expected NAME=VALUE";
    const std::string name = setting.substr(0, equals);
    const std::string value = setting.substr(equals + 1);
    // Accepts exactly one byte or one of the two spellings, so a character that takes several
    // bytes in UTF-8 is refused. An empty value is refused too; an empty separator would be found
    // in every value and make quote_from() quote them all.
    const auto character = [](const std::string& text) -> std::optional<std::string> {
        if (text == "/t") return std::string("\t");
        if (text == "/s") return std::string(" ");
        if (text.size() == 1) return text;
        return std::nullopt;
    };
    if (name == "header") {
        if (value != "y" && value != "n") return "bad -E header value '" + value + "': expected y or n";
        options.header = value == "y";
    } else if (name == "separator" || name == "occurrence") {
        auto chosen = character(value);
        if (!chosen) return "bad -E " + name + " value '" + value + "': expected one character, /t or /s";
        (name == "separator" ? options.separator : options.occurrence) = *chosen;
    } else if (name == "quote") {
        if (value != "d" && value != "s" && value != "n")
            return "bad -E quote value '" + value + "': expected d, s or n";
        // The value is one of the three letters by now; the 0 for n is what write() tests to skip
        // quoting.
        options.quote = value == "d" ? '"' : value == "s" ? '\'' : 0;
    } else {
        return "unknown -E setting '" + name + "': expected header, separator, occurrence or quote";
    }
    return std::nullopt;
}

FieldsSink::FieldsSink(OutputWriter& writer, const Registry& registry, FieldsOptions options)
    : writer_(writer), registry_(registry), options_(std::move(options)) {
    for (const auto& name : options_.fields) {
        Column column;
        // Frame fields are looked up first, so they win over a registered field of the same name.
        if (const FrameFieldInfo* frame = find_frame_field(name)) column.frame = frame->field;
        if (!column.frame) {
            column.id = registry_.find(name);
            // A constructor returns no error, so the message is kept for check(); only the first
            // unknown name is reported.
            if (column.id < 0 && !unknown_) unknown_ = "unknown field '" + name + "' for -e (see mgdump -G fields)";
        }
        columns_.push_back(column);
        if (column.id >= 0) {
            const auto id = static_cast<std::size_t>(column.id);
            // Grown to the highest id asked for: fields 7 and 3 give eight entries, with 1 at 3
            // and 7. An id past the end counts as not wanted, which collect() relies on.
            if (wanted_.size() <= id) wanted_.resize(id + 1);
            wanted_[id] = 1;
        }
    }
}

Failure FieldsSink::check() const { return unknown_; }

void FieldsSink::append_frame_field(FrameField field, const FrameSummary& frame) {
    auto& out = writer_.buffer();
    bool first = true;
    for_each_frame_field_value(field, frame, scratch_, [&](std::string_view value) {
        if (!first) out.append(options_.occurrence);
        first = false;
        append_terminal_safe(out, value);
    });
}

// Siblings are followed by the loop and children by recursion, so a parent comes before its
// children and the stack grows with nesting depth, not with item count. Children are visited even
// when their parent is not wanted. The pointers stored belong to the packet's trees and are of use
// only during the current write().
void FieldsSink::collect(const mg_item* item) {
    const uint8_t* const wanted = wanted_.data();
    const std::size_t wanted_count = wanted_.size();
    for (; item; item = item->next) {
        // Text lines and the root have no field (-1), which the unsigned test skips too.
        const auto field = static_cast<std::size_t>(static_cast<unsigned>(item->field));
        if (field < wanted_count && wanted[field] && item->kind != mg_item_kind::text) found_.push_back(item);
        if (item->first_child) collect(item->first_child);
    }
}

void FieldsSink::append_value(BufferCursor& out, const mg_item& item) {
    switch (item.kind) {
        case mg_item_kind::field: {
            // A span's printable form is already safe for a terminal.
            const auto length = static_cast<std::size_t>(item.length);
            append_within(out, printable_capacity(length),
                          [&](char* at) { return at + write_printable(item.bytes, length, at); });
            break;
        }
        case mg_item_kind::protocol: append(out, piece::terminal_safe(registry_.entry(item.field).short_name)); break;
        default: append(out, piece::terminal_safe(item.text ? item.text : "")); break;
    }
}

// Call only with a quote set. It looks at the whole column, joined occurrences included, and the
// occurrence character alone does not cause quoting. With quote d, a"b becomes "a""b", while a
// plain or empty value stays as it is.
void FieldsSink::quote_from(fmt::memory_buffer& out, std::size_t start) {
    const std::string_view value(out.data() + start, out.size() - start);
    const bool needed = value.find(options_.separator) != std::string_view::npos ||
                        value.find_first_of(std::string{options_.quote, '\n', '\r'}) != std::string_view::npos;
    if (!needed) return;
    // The view points into the buffer that is about to be cut back and overwritten, so the text
    // has to be copied first.
    const std::string copy(value);
    out.resize(start);
    out.push_back(options_.quote);
    for (const char c : copy) {
        if (c == options_.quote) out.push_back(c);
        out.push_back(c);
    }
    out.push_back(options_.quote);
}

void FieldsSink::write(const PacketRecord& packet) {
    auto& out = writer_.buffer();
    // The header goes out with the first packet, so a run without packets prints none.
    if (options_.header && !header_written_) {
        for (std::size_t i = 0; i < options_.fields.size(); ++i) {
            if (i) out.append(options_.separator);
            const std::size_t start = out.size();
            out.append(options_.fields[i]);
            if (options_.quote) quote_from(out, start);
        }
        out.push_back('\n');
    }
    header_written_ = true;
    // The items of every column, in the order of the walk; each column then
    // takes its own from them, written straight into the output.
    found_.clear();
    // With frame fields alone there is nothing to look for, and the trees are not walked.
    if (!wanted_.empty()) {
        for (std::size_t i = 0; i < packet.count; ++i)
            if (packet.messages[i].tree) collect(packet.messages[i].tree->first_child);
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // Written even when a column has no value, so that later columns keep their position in
        // the line.
        if (i) out.append(options_.separator);
        const std::size_t start = out.size();
        if (columns_[i].frame) {
            append_frame_field(*columns_[i].frame, packet.frame);
        } else if (columns_[i].id >= 0) {
            // The column's values go in through one cursor, set back on the buffer before any quoting.
            BufferCursor cursor(out);
            bool first = true;
            // The list is scanned again for each column and nothing is taken out of it, so a field
            // named twice in -e shows its values both times.
            for (const mg_item* item : found_) {
                if (item->field != columns_[i].id) continue;
                if (!first) append(cursor, piece::text(options_.occurrence));
                first = false;
                append_value(cursor, *item);
            }
        }
        if (options_.quote) quote_from(out, start);
    }
    out.push_back('\n');
    // Called after the line end, so the buffer holds the packet's complete line whenever it is
    // flushed.
    writer_.maybe_flush();
}

}  // namespace mgdump
