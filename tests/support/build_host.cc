/*
 * Builds the host inside the initializer of a function-local static, so later calls get the same
 * object; an exception leaves the static unset, and the next call builds again.
 */
#include "tests/support/build_host.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/sdp/sdp.h"

namespace mgdump::testing {

Host& megaco_host() {
    static std::unique_ptr<Host> host = [] {
        auto made = std::make_unique<Host>();
        register_sdp_dissector(*made);
        std::vector<std::string> warnings;
        made->load_plugins({PluginDirectory{MGDUMP_BUILD_PLUGIN_DIR, true}}, warnings);
        if (!warnings.empty()) throw std::runtime_error("plug-in load: " + warnings.front());
        // An empty warnings list alone does not show that something was loaded.
        if (made->plugins().loaded().empty())
            throw std::runtime_error("plug-in load: no plug-in in " MGDUMP_BUILD_PLUGIN_DIR);
        return made;
    }();
    return *host;
}

}  // namespace mgdump::testing
