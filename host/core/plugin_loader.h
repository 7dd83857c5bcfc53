// Finding and loading plug-in libraries.
#ifndef MGDUMP_HOST_CORE_PLUGIN_LOADER_H
#define MGDUMP_HOST_CORE_PLUGIN_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include "mgdump/service_table.h"

namespace mgdump {

struct PluginDirectory {
    std::string path;
    bool required;  // a missing required directory is worth a warning
};

struct LoadedPlugin {
    std::string module;  // the file name without ".so"
    std::string version;
    std::string path;
    mg_plugin_init_fn init;
    mg_plugin_reg_handoff_fn reg_handoff;
};

class Plugins {
public:
    Plugins();
    ~Plugins();
    Plugins(const Plugins&) = delete;
    Plugins& operator=(const Plugins&) = delete;

    // Loads every "*.so" of the directory, in name order.
    void load_directory(const PluginDirectory& directory, std::vector<std::string>& warnings);
    // Loads one library; a library that is not a plug-in is skipped with a warning.
    void load_file(const std::string& path, std::vector<std::string>& warnings);

    const std::vector<LoadedPlugin>& loaded() const { return loaded_; }

private:
    struct Library;
    std::vector<std::unique_ptr<Library>> libraries_;
    std::vector<LoadedPlugin> loaded_;
};

}  // namespace mgdump

#endif
