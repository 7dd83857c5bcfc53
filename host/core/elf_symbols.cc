/*
 * Checks that a byte image is an ELF shared library for the running machine, then marks which
 * requested names its dynamic symbols define. The checks go from the file header to the section
 * headers to the symbol and string tables, and each step relies on the ranges proved before it.
 * The first failure sets error and returns with every defined flag still false.
 */
#include "host/core/elf_symbols.h"

#include <elf.h>
#include <link.h>

#include <cstring>

namespace mgdump {

namespace {

#if defined(__x86_64__)
constexpr int host_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int host_machine = EM_AARCH64;
#elif defined(__i386__)
constexpr int host_machine = EM_386;
#else
constexpr int host_machine = -1;  // not checked
#endif

// The ElfW types used below have the host's word size and byte order, so only files matching both
// can be read through them.
constexpr unsigned char host_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char host_data = ELFDATA2LSB;
#else
constexpr unsigned char host_data = ELFDATA2MSB;
#endif

// The one bounds check: a T at offset, copied out (the bytes need no alignment).
template <typename T>
bool read_at(const uint8_t* data, std::size_t size, uint64_t offset, T& out) {
    // Subtracting after offset <= size is known avoids a sum that could wrap around for a huge
    // offset.
    if (offset > size || size - offset < sizeof(T)) return false;
    std::memcpy(&out, data + offset, sizeof(T));
    return true;
}

bool within(std::size_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

}  // namespace

ElfSymbols find_dynamic_symbols(const uint8_t* data, std::size_t size, const std::vector<std::string_view>& names) {
    ElfSymbols result;
    result.defined.assign(names.size(), false);
    ElfW(Ehdr) header;
    if (!read_at(data, size, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        result.error = "not an ELF file";
        return result;
    }
    if (header.e_ident[EI_CLASS] != host_class || header.e_ident[EI_DATA] != host_data ||
        (host_machine >= 0 && header.e_machine != host_machine)) {
        result.error = "an ELF file for another machine";
        return result;
    }
    if (header.e_type != ET_DYN) {
        result.error = "not a shared library";
        return result;
    }
    // The entry size must equal the host's structure, because section() below steps through the
    // headers by that size.
    if (header.e_shentsize != sizeof(ElfW(Shdr)) ||
        !within(size, header.e_shoff, uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)))) {
        result.error = "an ELF file without readable section headers";
        return result;
    }
    const auto section = [&](uint64_t index, ElfW(Shdr) & out) {
        return index < header.e_shnum && read_at(data, size, header.e_shoff + index * sizeof(ElfW(Shdr)), out);
    };
    for (uint64_t index = 0; index < header.e_shnum; ++index) {
        ElfW(Shdr) symbols, strings;
        if (!section(index, symbols) || symbols.sh_type != SHT_DYNSYM) continue;
        // sh_link is the index of the string table holding this table's names. Both ranges are
        // proved here, so the loop below can read without further checks.
        if (!section(symbols.sh_link, strings) || strings.sh_type != SHT_STRTAB ||
            !within(size, symbols.sh_offset, symbols.sh_size) || !within(size, strings.sh_offset, strings.sh_size)) {
            result.error = "an ELF file with a damaged dynamic symbol table";
            return result;
        }
        const std::string_view table(reinterpret_cast<const char*>(data + strings.sh_offset), strings.sh_size);
        // An incomplete last entry is ignored: with 24-byte entries and sh_size 50, those at 0 and
        // 24 are read, and 48 + 24 exceeds 50.
        for (uint64_t at = 0; at + sizeof(ElfW(Sym)) <= symbols.sh_size; at += sizeof(ElfW(Sym))) {
            ElfW(Sym) symbol;
            read_at(data, size, symbols.sh_offset + at, symbol);
            // The binding is the upper four bits of st_info in both ELF classes, so the 64-bit
            // macro serves 32-bit files too: 0x12 gives 1, STB_GLOBAL.
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (symbol.st_name >= table.size()) continue;
            const std::string_view rest = table.substr(symbol.st_name);
            // Without a closing zero, find returns npos and the name runs to the end of the string
            // table, not beyond it.
            const std::string_view name = rest.substr(0, rest.find('\0'));
            // No early exit, so a name requested twice is marked at both positions.
            for (std::size_t i = 0; i < names.size(); ++i)
                if (name == names[i]) result.defined[i] = true;
        }
        // Only the first dynamic symbol table is read.
        return result;
    }
    result.error = "an ELF file without a dynamic symbol table";
    return result;
}

}  // namespace mgdump
