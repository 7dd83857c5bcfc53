// The ELF reader the plug-in loader runs over every candidate library
// before it loads one: any bytes must be read within their bounds, and the
// answer must not depend on bytes past the end (checked by reading a copy
// of exactly the input's size, which ASan bounds).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/core/elf_symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> names{"version", "plugin_init", "plugin_reg_handoff"};
    const std::vector<uint8_t> exact(data, data + size);
    const mgdump::ElfSymbols found = mgdump::find_dynamic_symbols(exact.data(), exact.size(), names);
    if (found.defined.size() != names.size()) __builtin_trap();
    if (!found.error.empty()) {
        for (const bool defined : found.defined)
            if (defined) __builtin_trap();  // no symbol is claimed from bytes that are no library
    }
    return 0;
}
