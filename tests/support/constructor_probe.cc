// Nearly a plug-in (no plugin_reg_handoff), with a constructor that says
// when it runs: a loader that looks for the entry points only after
// loading would show it.
#include <unistd.h>

namespace {
__attribute__((constructor)) void say_loaded() {
    const char text[] = "probe constructor ran\n";
    [[maybe_unused]] const auto written = write(2, text, sizeof text - 1);
}
}  // namespace

extern "C" {
extern const char version[];
const char version[] = "0.0.1";
void plugin_init(const void*) {}
}
