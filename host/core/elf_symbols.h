// The dynamic symbol table of an ELF shared library, read from its bytes
// without loading it: dlopen would run the library's constructors before
// anyone could look at what it exports.
#ifndef MGDUMP_HOST_CORE_ELF_SYMBOLS_H
#define MGDUMP_HOST_CORE_ELF_SYMBOLS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mgdump {

struct ElfSymbols {
    std::string error;          // why the bytes are no shared library for this machine; empty if they are
    std::vector<bool> defined;  // for each name asked for: whether the library defines it
};

// Which of names the library defines (a global or weak symbol with a
// section). Only the section headers, the dynamic symbol table and its
// string table are read, each checked against size.
ElfSymbols find_dynamic_symbols(const uint8_t* data, std::size_t size, const std::vector<std::string_view>& names);

}  // namespace mgdump

#endif
