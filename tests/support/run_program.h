// Runs a program with arguments and optional standard input, and collects
// what it printed and how it exited.
#ifndef MGDUMP_TESTS_SUPPORT_RUN_PROGRAM_H
#define MGDUMP_TESTS_SUPPORT_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace mgdump::testing {

struct ProgramResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
    // Its peak resident memory in KiB; at least what the test itself had
    // resident when it started the program.
    long peak_kib = 0;
};

// environment entries are "NAME=value" added to (or replacing in) the test's own.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input = {}, const std::vector<std::string>& environment = {});

// Runs the built mgdump.
ProgramResult run_mgdump(const std::vector<std::string>& arguments, const std::string& input = {},
                         const std::vector<std::string>& environment = {});

// A path under tests/data, the messages and captures kept with the tests,
// e.g. corpus_path("messages/x.txt").
std::string corpus_path(const std::string& relative);

// A knob of a long test: the environment's value of name, or fallback when
// it is unset or empty.
std::string environment_or(const char* name, const char* fallback);

}  // namespace mgdump::testing

#endif
