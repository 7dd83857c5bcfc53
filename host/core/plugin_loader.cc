#include "host/core/plugin_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "host/core/elf_symbols.h"

namespace mgdump {

namespace {

// Far larger than any plug-in; a bigger file is not read whole to look for its exports.
constexpr std::size_t plugin_size_limit = std::size_t{256} << 20;

// Why code from a file or directory with this status must not run in this
// process (often as root); empty when it may. Whoever else could write
// there could make mgdump run their code.
constexpr const char* writable_by_others = "writable by others than its owner";

std::string untrusted(const struct stat& status) {
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return fmt::format("owned by user {}, neither root nor the user running mgdump", status.st_uid);
    if (status.st_mode & (S_IWGRP | S_IWOTH)) return writable_by_others;
    return {};
}

// Why code under this directory must not run, checked on every directory
// from the root down to it with links resolved (as ssh's strict modes check
// a key's path): whoever may rename or replace any of them could put their
// own code in its place. A sticky directory (/tmp) lets no one move what
// another owns in it, so it may lie on the way, writable by all, as long as
// it and what follows are trusted. Empty when the code may run; else where
// and why. which: the directory found wanting, "" for `directory` itself.
std::string untrusted_path(const std::string& directory, std::string& which) {
    which.clear();
    char resolved[PATH_MAX];
    if (!realpath(directory.c_str(), resolved)) return std::string("cannot resolve its path: ") + std::strerror(errno);
    const std::string full = resolved;
    for (std::size_t end = 0; end != std::string::npos;) {
        end = full.find('/', end + 1);
        const bool last = end == std::string::npos;
        const std::string prefix = last ? full : full.substr(0, end == 0 ? 1 : end);
        struct stat status {};
        if (::stat(prefix.c_str(), &status) != 0) return "cannot check " + prefix + ": " + std::strerror(errno);
        std::string why = untrusted(status);
        if (!last && (status.st_mode & S_ISVTX) && why == writable_by_others) why.clear();
        if (why.empty()) continue;
        if (!last || full != directory) which = prefix;
        return why;
    }
    return {};
}

// False with errno 0 when the file ends before size bytes.
bool read_whole(int fd, std::size_t size, std::vector<uint8_t>& bytes) {
    errno = 0;
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

// A loaded library, with the descriptor it was checked and loaded through.
struct Plugins::Library {
    void* handle = nullptr;
    int fd = -1;
    Library() = default;
    ~Library() {
        if (handle) dlclose(handle);
        if (fd >= 0) ::close(fd);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

Plugins::Plugins() = default;
Plugins::~Plugins() = default;

void Plugins::load_directory(const PluginDirectory& directory, std::vector<std::string>& warnings) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(directory.path, error)) {
        if (directory.required) warnings.push_back("plug-in directory " + directory.path + " does not exist");
        return;
    }
    std::string which;
    if (const std::string why = untrusted_path(directory.path, which); !why.empty()) {
        warnings.push_back("refusing plug-in directory " + directory.path + ": " +
                           (which.empty() ? why : "on its path, " + which + " is " + why));
        return;
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(directory.path, error)) {
        if (entry.path().extension() == ".so") files.push_back(entry.path().string());
    }
    if (error) {
        warnings.push_back("cannot read plug-in directory " + directory.path + ": " + error.message());
        return;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) load_file(file, warnings);
}

void Plugins::load_file(const std::string& path, std::vector<std::string>& warnings) {
    namespace fs = std::filesystem;
    const std::string module = fs::path(path).stem().string();
    for (const auto& plugin : loaded_) {
        if (plugin.module == module) {
            warnings.push_back("skipping " + path + ": module " + module + " is already loaded from " + plugin.path);
            return;
        }
    }
    const auto skip = [&](const std::string& why) { warnings.push_back("skipping " + path + ": " + why); };
    auto library = std::make_unique<Library>();
    // Non-blocking, so that a FIFO named like a library cannot hang the start.
    library->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (library->fd < 0) return skip(std::string("cannot load it: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(library->fd, &status) != 0) return skip(std::string("cannot load it: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) {
        warnings.push_back("refusing " + path + ": not a regular file");
        return;
    }
    if (const std::string why = untrusted(status); !why.empty()) {
        warnings.push_back("refusing " + path + ": " + why);
        return;
    }
    // A link may lead out of the checked directory, into one anyone may write.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return skip(std::string("cannot load it: ") + std::strerror(errno));
    std::string which;
    if (const std::string why = untrusted_path(fs::path(resolved).parent_path().string(), which); !why.empty()) {
        warnings.push_back("refusing " + path + ": on its path, " +
                           (which.empty() ? fs::path(resolved).parent_path().string() : which) + " is " + why);
        return;
    }
    if (static_cast<uint64_t>(status.st_size) > plugin_size_limit) return skip("cannot load it: larger than 256 MiB");

    // The exports are looked for in the file itself: loading it first
    // would run its constructors, plug-in or not.
    std::vector<uint8_t> bytes;
    if (!read_whole(library->fd, static_cast<std::size_t>(status.st_size), bytes))
        return skip(std::string("cannot load it: ") + (errno ? std::strerror(errno) : "it changed while read"));
    // The last entry is optional: plug-ins older than the sized start-up lack it.
    const std::vector<std::string_view> entries{"version", "plugin_init", "plugin_reg_handoff", "plugin_init_sized"};
    const ElfSymbols symbols = find_dynamic_symbols(bytes.data(), bytes.size(), entries);
    if (!symbols.error.empty()) return skip("cannot load it: " + symbols.error);
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        if (!symbols.defined[i]) return skip("not a plug-in (no " + std::string(entries[i]) + " export)");

    // Loaded through the descriptor that was checked, so the file cannot be
    // swapped in between; the descriptor stays open, so its name stays unique.
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(library->fd);
    const std::string name = ::access(by_descriptor.c_str(), R_OK) == 0 ? by_descriptor : fs::absolute(path).string();
    library->handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library->handle) {
        const char* why = dlerror();
        return skip(std::string("cannot load it: ") + (why ? why : "unknown error"));
    }
    auto* version = static_cast<const char*>(dlsym(library->handle, "version"));
    auto init = reinterpret_cast<mg_plugin_init_fn>(dlsym(library->handle, "plugin_init"));
    auto reg_handoff = reinterpret_cast<mg_plugin_reg_handoff_fn>(dlsym(library->handle, "plugin_reg_handoff"));
    mg_plugin_init_sized_fn init_sized = nullptr;
    if (symbols.defined.back()) {
        init_sized = reinterpret_cast<mg_plugin_init_sized_fn>(dlsym(library->handle, "plugin_init_sized"));
        if (!init_sized) return skip("not a plug-in (its exports did not resolve)");
    }
    if (!version || !init || !reg_handoff) return skip("not a plug-in (its exports did not resolve)");
    loaded_.push_back(LoadedPlugin{module, version, path, init, reg_handoff, init_sized});
    libraries_.push_back(std::move(library));
}

void Plugins::set_aside(std::size_t index) {
    // Its library stays mapped: what its start-up left behind may point into it.
    set_aside_.push_back(std::move(libraries_[index]));
    libraries_.erase(libraries_.begin() + static_cast<std::ptrdiff_t>(index));
    loaded_.erase(loaded_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace mgdump
