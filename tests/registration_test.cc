// The plug-in's start-up and hand-off, seen through a recording host: a
// service table whose operations only log their calls.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "mgdump/service_table.h"

namespace {

// Loads the plug-in's library, hands it a service table whose entries append a line of text to
// this log, and compares the log with the lines expected. Start-up registers protocols, fields and
// preferences, the hand-off binds handles to ports, and the apply routine caught during start-up
// is run as after a changed preference. The recorders share counters for IDs and handles, so the
// numbers in the expected lines depend on the order of the calls. The log is emptied between
// steps, and two further tests check that a declined start-up leaves it empty.
std::vector<std::string> calls;
// Points at the plug-in's own variable once start-up has registered tcp.txt_port. The test writes
// through it to change the port, which is valid only while the library is loaded.
uint32_t* tcp_port = nullptr;
mg_apply_fn apply_routine = nullptr;
// Protocols, fields and subtrees draw from this one counter. The first protocol gets 100, its 33
// fields 101 to 133 and its 15 subtrees 134 to 148, which is why the second protocol is expected
// as 149.
int next_id = 100;
// Only an address to hand out, never dereferenced here, and distinct from those handle_at gives.
mg_dissector_handle* const sdp_handle = reinterpret_cast<mg_dissector_handle*>(0x2000);
// The handles in the order made: the text ports', the binary ports', and
// SCTP's, which takes either encoding.
const char* const handle_names[] = {"text", "binary", "either"};
// Never reset, so a handle made by a second hand-off would show up under the next name.
int handles_made = 0;

// Made-up addresses that serve as identities; the recorders compare them and never read through
// them.
mg_dissector_handle* handle_at(int index) { return reinterpret_cast<mg_dissector_handle*>(0x1000 + index); }

// Only handles already made are matched, so a null handle or one from elsewhere is logged as "?"
// and fails the comparison.
std::string handle_name(mg_dissector_handle* handle) {
    for (int i = 0; i < handles_made && i < 3; ++i)
        if (handle == handle_at(i)) return handle_names[i];
    return "?";
}

int record_register_protocol(const char* name, const char* short_name, const char* filter) {
    calls.push_back(std::string("register_protocol ") + name + " " + short_name + " " + filter);
    return next_id++;
}
// Stands in for the host in writing an ID back through each record. The log line keeps just the
// count and the two end names, so the count must be at least one.
void record_register_fields(int protocol, mg_field_record* records, int count) {
    std::string call = "register_fields " + std::to_string(protocol) + " " + std::to_string(count);
    for (int i = 0; i < count; ++i) {
        const mg_field_record& r = records[i];
        EXPECT_EQ(r.type, MG_FIELD_TYPE_STRING);
        EXPECT_EQ(r.display, MG_FIELD_DISPLAY_DEFAULT);
        // The OR of the reserved members is zero only if each of them is, so one check covers them
        // together.
        EXPECT_EQ(
            r.reserved_6 | r.reserved_7 | r.reserved_9 | r.reserved_10 | r.reserved_11 | r.reserved_12 | r.reserved_13,
            0);
        *r.id = next_id++;
    }
    call += std::string(" first=") + records[0].filter_name + " last=" + records[count - 1].filter_name;
    calls.push_back(call);
}
void record_register_subtrees(int* const* ids, int count) {
    for (int i = 0; i < count; ++i) *ids[i] = next_id++;
    calls.push_back("register_subtrees " + std::to_string(count));
}
// Keeps the apply routine for the test to call later. The returned pointer is a token that the
// preference recorders ignore.
mg_pref_module* record_register_module(int protocol, mg_apply_fn apply) {
    apply_routine = apply;
    calls.push_back("register_preference_module " + std::to_string(protocol));
    return reinterpret_cast<mg_pref_module*>(0x3000);
}
// Logs the value the variable holds at registration, which is the plug-in's default.
void record_register_uint(mg_pref_module*, const char* name, const char* title, const char*, int base,
                          uint32_t* variable) {
    if (std::string(name) == "tcp.txt_port") tcp_port = variable;
    calls.push_back(std::string("register_uint_preference ") + name + " '" + title + "' base " + std::to_string(base) +
                    " = " + std::to_string(*variable));
}
void record_register_bool(mg_pref_module*, const char* name, const char* title, const char*, int* variable) {
    calls.push_back(std::string("register_bool_preference ") + name + " '" + title +
                    "' = " + std::to_string(*variable));
}
// Tries the plug-in's own check with one value it must take, "8/8", and one it must refuse, "8/x".
// The line ends in "checked" only if a check was given and both answers are right.
void record_register_string(mg_pref_module*, const char* name, const char* title, const char*, char* variable, int size,
                            int (*accepts)(const char*), const char*) {
    calls.push_back(std::string("register_string_preference ") + name + " '" + title + "' = " + variable + " size " +
                    std::to_string(size) + (accepts && accepts("8/8") && !accepts("8/x") ? " checked" : ""));
}
mg_dissector_handle* record_lookup(const char* name) {
    calls.push_back(std::string("lookup_dissector ") + name);
    return sdp_handle;
}
// The log gives the protocol rather than the name: the first and third handles are both made for
// protocol 100 and are told apart by order alone.
mg_dissector_handle* record_new_handle(mg_dissect_fn, int protocol) {
    calls.push_back("new_dissector_handle " + std::to_string(protocol));
    return handle_at(handles_made++);
}
void record_bind(const char* table, uint32_t key, mg_dissector_handle* handle) {
    calls.push_back(std::string("bind ") + table + " " + std::to_string(key) + " " + handle_name(handle));
}
void record_unbind(const char* table, uint32_t key, mg_dissector_handle* handle) {
    calls.push_back(std::string("unbind ") + table + " " + std::to_string(key) + " " + handle_name(handle));
}
// Fills the slots that have no recorder, so that a call to one of them leaves a line no expected
// list contains.
void record_unexpected() { calls.push_back("unexpected service"); }

struct Plugin {
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here and
    // not in the middle of a test. On failure the pointer is null and dlerror has the reason.
    void* library = dlopen(MGDUMP_TEST_PLUGIN_DIR "/megaco.so", RTLD_NOW | RTLD_LOCAL);
    ~Plugin() {
        if (library) dlclose(library);
    }
    template <typename T>
    T symbol(const char* name) const {
        // Null if the library has no such symbol; the tests assert on the functions before calling
        // them.
        return reinterpret_cast<T>(dlsym(library, name));
    }
};

std::vector<mg_service_fn> recording_table() {
    std::vector<mg_service_fn> table(MG_SERVICE_SLOTS, reinterpret_cast<mg_service_fn>(record_unexpected));
    // The cast drops the recorder's signature, so the compiler cannot tell whether it fits its
    // slot. A change to a service's parameters must be made in its recorder by hand.
    auto set = [&](int slot, auto function) { table[slot] = reinterpret_cast<mg_service_fn>(function); };
    set(MG_SLOT_REGISTER_PROTOCOL, record_register_protocol);
    set(MG_SLOT_REGISTER_FIELDS, record_register_fields);
    set(MG_SLOT_REGISTER_SUBTREES, record_register_subtrees);
    set(MG_SLOT_REGISTER_PREFERENCE_MODULE, record_register_module);
    set(MG_SLOT_REGISTER_UINT_PREFERENCE, record_register_uint);
    set(MG_SLOT_REGISTER_BOOL_PREFERENCE, record_register_bool);
    set(MG_SLOT_REGISTER_STRING_PREFERENCE, record_register_string);
    set(MG_SLOT_LOOKUP_DISSECTOR, record_lookup);
    set(MG_SLOT_NEW_DISSECTOR_HANDLE, record_new_handle);
    set(MG_SLOT_BIND_HANDLE, record_bind);
    set(MG_SLOT_UNBIND_HANDLE, record_unbind);
    return table;
}

std::vector<std::string> take_calls() {
    std::vector<std::string> taken;
    // Swapping with an empty vector clears the log as it is read, so each comparison sees only the
    // calls since the last one.
    taken.swap(calls);
    return taken;
}

// One test: the plug-in's state carries from each step to the next.
TEST(RegistrationTest, StartUpAndHandOffsInOrder) {
    // Must stay alive to the end of the test: the function pointers, the apply routine and the
    // port variable all lie in the library it closes.
    Plugin plugin;
    ASSERT_NE(plugin.library, nullptr) << dlerror();
    EXPECT_STREQ(plugin.symbol<const char*>("version"), "0.0.2");
    auto sized_init = plugin.symbol<mg_plugin_init_sized_fn>("plugin_init_sized");
    auto handoff = plugin.symbol<mg_plugin_reg_handoff_fn>("plugin_reg_handoff");
    ASSERT_TRUE(sized_init && handoff);
    const auto table = recording_table();
    // A null return means the plug-in accepted the table; a refusal comes back as text.
    const auto init = [&](const mg_service_fn* entries) { EXPECT_EQ(sized_init(entries, MG_SERVICE_SLOTS), nullptr); };

    init(table.data());
    EXPECT_EQ(take_calls(), (std::vector<std::string>{
                                "register_protocol MEGACO MEGACO megaco",
                                "register_fields 100 33 first=megaco.audit last=megaco.version",
                                "register_subtrees 15",
                                "register_preference_module 100",
                                "register_uint_preference tcp.txt_port 'MEGACO Text TCP Port' base 10 = 2944",
                                "register_uint_preference udp.txt_port 'MEGACO Text UDP Port' base 10 = 2944",
                                "register_bool_preference display_raw_text 'Display raw text for MEGACO message' = 1",
                                "register_bool_preference display_dissect_tree 'Display tree dissection for MEGACO "
                                "message' = 1",
                                "register_protocol MEGACO binary encoding (BER) MEGACO/BER megaco.ber",
                                "register_fields 149 5 first=megaco.ber.mid last=megaco.ber.malformed",
                                "register_subtrees 1",
                                "register_uint_preference tcp.bin_port 'MEGACO Binary TCP Port' base 10 = 2945",
                                "register_uint_preference udp.bin_port 'MEGACO Binary UDP Port' base 10 = 2945",
                                "register_string_preference bin_termid_levels 'MEGACO Binary Termination ID Levels' "
                                "= 8/8/8 size 32 checked",
                            }));

    init(table.data());
    EXPECT_EQ(take_calls(), std::vector<std::string>{}) << "a second start-up registers nothing";

    handoff();
    // The lines each hand-off ends with while the ports have their defaults.
    const std::vector<std::string> binds{"bind tcp.port 2945 binary", "bind udp.port 2945 binary",
                                         "bind tcp.port 2944 text", "bind udp.port 2944 text",
                                         "bind sctp.ppi 7 either"};
    // Only the first hand-off makes handles, and with nothing bound yet it unbinds nothing.
    std::vector<std::string> first{"lookup_dissector sdp", "new_dissector_handle 100", "new_dissector_handle 149",
                                   "new_dissector_handle 100"};
    first.insert(first.end(), binds.begin(), binds.end());
    EXPECT_EQ(take_calls(), first);

    // Later hand-offs release the four ports before binding again. The SCTP binding is not
    // released, yet it is made anew each time.
    const std::vector<std::string> unbinds{"lookup_dissector sdp", "unbind tcp.port 2945 binary",
                                           "unbind udp.port 2945 binary", "unbind tcp.port 2944 text",
                                           "unbind udp.port 2944 text"};
    std::vector<std::string> again = unbinds;
    again.insert(again.end(), binds.begin(), binds.end());
    handoff();
    EXPECT_EQ(take_calls(), again);

    // A preference change: the host stores the value, then runs the apply routine.
    ASSERT_NE(tcp_port, nullptr);
    ASSERT_NE(apply_routine, nullptr);
    *tcp_port = 3000;
    // Of the binds, only the TCP text port moves to 3000, while its unbind still names 2944: the
    // plug-in must remember the port it bound apart from the variable the host overwrites.
    apply_routine();
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"lookup_dissector sdp", "unbind tcp.port 2945 binary",
                                                      "unbind udp.port 2945 binary", "unbind tcp.port 2944 text",
                                                      "unbind udp.port 2944 text", "bind tcp.port 2945 binary",
                                                      "bind udp.port 2945 binary", "bind tcp.port 3000 text",
                                                      "bind udp.port 2944 text", "bind sctp.ppi 7 either"}));
    apply_routine();
    // Entry 0 is the lookup and entries 1 and 2 release the binary ports, so entry 3 is the TCP
    // text port.
    EXPECT_EQ(take_calls()[3], "unbind tcp.port 3000 text") << "the port bound last time is the one unbound";
}

// Each case in a process of its own (as ctest runs them): the plug-in's
// state lasts as long as its library.
TEST(RegistrationTest, ATableTooShortIsDeclinedAndNothingRegistered) {
    Plugin plugin;
    ASSERT_NE(plugin.library, nullptr) << dlerror();
    auto sized_init = plugin.symbol<mg_plugin_init_sized_fn>("plugin_init_sized");
    auto handoff = plugin.symbol<mg_plugin_reg_handoff_fn>("plugin_reg_handoff");
    ASSERT_TRUE(sized_init && handoff);
    // Exactly as long as the host says, so that a read past it is a fault.
    auto table = recording_table();
    // One slot short is the closest case to a table that is accepted.
    table.resize(MG_SERVICE_SLOTS - 1);
    table.shrink_to_fit();

    EXPECT_STREQ(sized_init(table.data(), MG_SERVICE_SLOTS - 1),
                 ("it needs a service table of " + std::to_string(MG_SERVICE_SLOTS) + " slots, this host's has " +
                  std::to_string(MG_SERVICE_SLOTS - 1))
                     .c_str());
    // The hand-off is called even after a refusal and must then make no service calls.
    handoff();
    EXPECT_EQ(take_calls(), std::vector<std::string>{});
}

TEST(RegistrationTest, AHostThatGivesNoSizeIsDeclinedInOneLine) {
    Plugin plugin;
    ASSERT_NE(plugin.library, nullptr) << dlerror();
    auto init = plugin.symbol<mg_plugin_init_fn>("plugin_init");
    auto handoff = plugin.symbol<mg_plugin_reg_handoff_fn>("plugin_reg_handoff");
    ASSERT_TRUE(init && handoff);
    // A host of before the sized start-up: a table of as many slots as it had.
    std::vector<mg_service_fn> table(206, reinterpret_cast<mg_service_fn>(record_unexpected));
    ::testing::internal::CaptureStderr();
    // This entry point is given no slot count, and the refusal is looked for on stderr, so the
    // capture has to be running before the call.
    init(table.data());
    handoff();
    // The whole output is compared after both calls, so the hand-off may not add a line of its
    // own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "megaco.so: not started: this host does not say how many service slots it has; this plug-in needs "
              "a host that does\n");
    EXPECT_EQ(take_calls(), std::vector<std::string>{});
}

}  // namespace
