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
    mg_plugin_init_sized_fn init_sized;  // null for plug-ins that take the table without its size
};

class Plugins {
public:
    Plugins();
    ~Plugins();
    Plugins(const Plugins&) = delete;
    Plugins& operator=(const Plugins&) = delete;

    // Loads every "*.so" of the directory, in name order. A directory that
    // others than its owner may write, or owned by neither root nor the
    // user, is refused with a warning.
    void load_directory(const PluginDirectory& directory, std::vector<std::string>& warnings);
    // Loads one library. Refused with a warning: anything but a regular file,
    // and a file others may write or owned by neither root nor the user.
    // Skipped with a warning: a file whose dynamic symbol table lacks the
    // plug-in entry points, found before it is loaded (so none of its code runs).
    void load_file(const std::string& path, std::vector<std::string>& warnings);

    const std::vector<LoadedPlugin>& loaded() const { return loaded_; }
    // Takes a plug-in whose start-up was refused off the list; its library
    // stays loaded until the end.
    void set_aside(std::size_t index);

private:
    struct Library;
    std::vector<std::unique_ptr<Library>> libraries_;
    std::vector<LoadedPlugin> loaded_;
    std::vector<std::unique_ptr<Library>> set_aside_;
};

}  // namespace mgdump

#endif
