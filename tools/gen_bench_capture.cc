// gen_bench_capture OUTPUT [FRAMES]: writes the benchmarks' synthetic capture
// (default 1,000,000 frames). The file appears only once it is complete.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "tools/bench_capture.h"

// Checks the arguments, has BenchCaptureWriter write the frames to OUTPUT.partial, then closes
// that file and renames it to OUTPUT. Failures after the partial file is created remove it. The
// exit status is 2 for bad arguments, 1 for a file error and 0 on success.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: gen_bench_capture OUTPUT [FRAMES]  (default 1000000 frames)\n");
        return 2;
    }
    uint64_t frames = 1000000;
    if (argc == 3) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long parsed = std::strtoull(argv[2], &end, 10);
        // strtoull accepts a minus sign and turns empty text into 0, so both are checked
        // separately. errno catches overflow, and *end catches trailing text such as "10x".
        if (errno || !end || *end || argv[2][0] == '-' || argv[2][0] == '\0') {
            std::fprintf(stderr, "gen_bench_capture: bad frame count '%s'\n", argv[2]);
            return 2;
        }
        frames = parsed;
    }
    const std::string output = argv[1];
    const std::string partial = output + ".partial";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(partial.c_str(), "wb"), std::fclose);
    if (!file) {
        std::fprintf(stderr, "gen_bench_capture: cannot create %s: %s\n", partial.c_str(), std::strerror(errno));
        return 1;
    }
    // Static, so the 1 MiB stays off the stack and outlives the stream that uses it.
    static char buffer[1 << 20];
    std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
    try {
        mgdump::bench::BenchCaptureWriter(file.get()).write_capture(frames);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "gen_bench_capture: %s: %s\n", partial.c_str(), failure.what());
        std::remove(partial.c_str());
        return 1;
    }
    // release() keeps the unique_ptr from closing the stream twice. fclose flushes the last
    // buffered bytes, so it must succeed before the rename.
    if (std::fclose(file.release()) != 0 || std::rename(partial.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "gen_bench_capture: cannot finish %s: %s\n", output.c_str(), std::strerror(errno));
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
