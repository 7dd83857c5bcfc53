// The -G listings: what the host knows of its registered dissectors.
#ifndef MGDUMP_HOST_OUTPUT_GLOSSARY_H
#define MGDUMP_HOST_OUTPUT_GLOSSARY_H

#include <string_view>

#include "host/core/host.h"
#include "host/output/writer.h"

namespace mgdump {

// The names write_glossary accepts, for help texts and errors.
constexpr std::string_view glossary_kinds = "fields, protocols, prefs, tables, plugins";

// Writes the listing; false when kind is none of glossary_kinds.
bool write_glossary(std::string_view kind, const Host& host, OutputWriter& writer);

}  // namespace mgdump

#endif
