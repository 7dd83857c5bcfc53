#include "host/core/plugin_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace mgdump {

struct Plugins::Library {
    void* handle;
    explicit Library(void* h) : handle(h) {}
    ~Library() {
        if (handle) dlclose(handle);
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
    // A path with a '/' keeps dlopen from searching the library path or the
    // current directory.
    std::string absolute = fs::absolute(path).string();
    void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        warnings.push_back("skipping " + path + ": cannot load it: " + (why ? why : "unknown error"));
        return;
    }
    auto library = std::make_unique<Library>(handle);
    const char* missing = nullptr;
    auto* version = static_cast<const char*>(dlsym(handle, "version"));
    auto init = reinterpret_cast<mg_plugin_init_fn>(dlsym(handle, "plugin_init"));
    auto reg_handoff = reinterpret_cast<mg_plugin_reg_handoff_fn>(dlsym(handle, "plugin_reg_handoff"));
    if (!version) missing = "version";
    else if (!init) missing = "plugin_init";
    else if (!reg_handoff) missing = "plugin_reg_handoff";
    if (missing) {
        warnings.push_back("skipping " + path + ": not a plug-in (no " + missing + " export)");
        return;
    }
    loaded_.push_back(LoadedPlugin{module, version, path, init, reg_handoff});
    libraries_.push_back(std::move(library));
}

}  // namespace mgdump
