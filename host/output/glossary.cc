/*
 * Prints one named listing of what the host holds as tab-separated lines, one entry to a line. The
 * kind picks a branch, which walks its table and formats straight into the writer's buffer; the
 * known kinds share one flush at the end. A new kind needs a branch here and its name in
 * glossary_kinds, since nothing ties the two together.
 */
#include "host/output/glossary.h"

#include <filesystem>

#include "host/output/frame_fields.h"

namespace mgdump {

bool write_glossary(std::string_view kind, const Host& host, OutputWriter& writer) {
    auto out = std::back_inserter(writer.buffer());
    const Registry& registry = host.registry();
    if (kind == "fields") {
        for (const auto& frame : frame_fields())
            fmt::format_to(out, "{}\t{}\t{}\n", frame.name, frame.title, frame.description);
        for (const auto& entry : registry.entries()) {
            // Protocols and fields share one registry list, so is_protocol decides in which of the
            // two listings an entry appears.
            if (!entry.is_protocol) fmt::format_to(out, "{}\t{}\t{}\n", entry.filter, entry.name, entry.description);
        }
    } else if (kind == "protocols") {
        for (const auto& entry : registry.entries()) {
            if (entry.is_protocol) fmt::format_to(out, "{}\t{}\t{}\n", entry.name, entry.short_name, entry.filter);
        }
    } else if (kind == "prefs") {
        for (const auto& preference : host.preferences().all()) {
            fmt::format_to(out, "{}\t{}\t{}\t{}\t{}\n", preference.full_name(),
                           preference.kind == Preference::Kind::uint      ? "uint"
                           : preference.kind == Preference::Kind::boolean ? "bool"
                                                                          : "string",
                           preference.value_text(), preference.title, preference.description);
        }
    } else if (kind == "tables") {
        for (const auto& binding : host.tables().bindings()) {
            // The id is tested before the lookup; a binding whose protocol is not valid still gets
            // its line, with ? as the third column.
            const int protocol = binding.handle->protocol;
            fmt::format_to(out, "{}\t{}\t{}\n", binding.table, binding.key,
                           registry.valid(protocol) ? registry.entry(protocol).filter : std::string("?"));
        }
    } else if (kind == "plugins") {
        for (const auto& plugin : host.plugins().loaded()) {
            fmt::format_to(out, "{}\t{}\t{}\n", plugin.module, plugin.version,
                           std::filesystem::path(plugin.path).filename().string());
        }
    } else {
        // An unknown kind leaves before the flush, with nothing added to the buffer.
        return false;
    }
    writer.flush();
    return true;
}

}  // namespace mgdump
