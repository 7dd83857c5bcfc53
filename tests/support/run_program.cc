/*
 * Starts a child with its standard streams on pipes, sends it the input, collects both outputs and
 * then reaps it for its exit code and peak memory. One poll loop reads both outputs as they become
 * ready, since reading one to its end first could leave the child stuck on the other's full pipe.
 * run_mgdump goes through run_program after settling which configuration directory the child sees.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace mgdump::testing {

namespace {
// Owns both ends. A closed end is set to -1, so the destructor closes what is left exactly once,
// also when run_program throws. O_CLOEXEC keeps the original descriptors out of the child; the
// copies made by dup2 lack that flag and survive as 0, 1 and 2.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void close_end(int i) {
        if (fd[i] >= 0) close(fd[i]);
        fd[i] = -1;
    }
};
}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input, const std::vector<std::string>& environment) {
    // A program that exits before reading all its input must not take the
    // test down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argv_storage, which must not change from here until the spawn.
    for (auto& argument : argv_storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_storage;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& mine : environment) {
            // Comparing up to and including the '=' matches whole names: PATH=/bin does not
            // replace PATHS=x.
            if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
        }
        if (!replaced) env_storage.push_back(entry);
    }
    env_storage.insert(env_storage.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
    // The parent has to drop its copies of the child's ends: while it held a write end itself,
    // reading that output would never reach end of file.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    ProgramResult result;
    std::size_t written = 0;
    // With nothing to send, closing at once gives the child end of file on its standard input.
    if (input.empty()) in.close_end(1);
    pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // The descriptor is -1 once the input is closed, and poll skips negative entries.
        fds[2].fd = in.fd[1];
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char chunk[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                (i == 0 ? out : err).close_end(0);
                fds[i].fd = -1;
            } else {
                (i == 0 ? result.out : result.err).append(chunk, static_cast<std::size_t>(got));
            }
        }
        if (in.fd[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = write(in.fd[1], input.data() + written, input.size() - written);
            // With SIGPIPE ignored, writing to a child that no longer reads fails with EPIPE; the
            // rest of the input is dropped and the outputs are still collected.
            if (put <= 0) {
                in.close_end(1);
            } else {
                written += static_cast<std::size_t>(put);
                if (written == input.size()) in.close_end(1);
            }
        }
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage would combine all children waited
    // for.
    wait4(pid, &status, 0, &usage);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_kib = usage.ru_maxrss;
    return result;
}

ProgramResult run_mgdump(const std::vector<std::string>& arguments, const std::string& input,
                         const std::vector<std::string>& environment) {
    // Saved preferences of whoever runs the tests must not change what they see.
    std::vector<std::string> isolated = environment;
    bool config_given = false;
    // Only an entry passed by the caller counts as given; one inherited from the test's
    // environment is replaced.
    for (const auto& entry : environment) config_given = config_given || entry.rfind("XDG_CONFIG_HOME=", 0) == 0;
    if (!config_given) isolated.push_back("XDG_CONFIG_HOME=/nonexistent/mgdump-test-config");
    return run_program(MGDUMP_TEST_PROGRAM, arguments, input, isolated);
}

std::string corpus_path(const std::string& relative) { return std::string(MGDUMP_TEST_CORPUS) + "/" + relative; }

std::string environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace mgdump::testing
