// The host analyzer's core: registration, preferences, dissector tables,
// handles, the service table handed to plug-ins, and dispatch of one message.
#ifndef MGDUMP_HOST_CORE_HOST_H
#define MGDUMP_HOST_CORE_HOST_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/arena.h"
#include "host/core/dissector_tables.h"
#include "host/core/expected.h"
#include "host/core/message_model.h"
#include "host/core/objects.h"
#include "host/core/plugin_loader.h"
#include "host/core/preferences.h"
#include "host/core/registry.h"

namespace mgdump {

// What one dissector made of one message.
struct MessageResult {
    mg_column_set columns;
    bool malformed = false;
    std::string problem;      // why the dissection was abandoned
    mg_item* tree = nullptr;  // root whose children are the top-level items; null without a tree
    const uint8_t* data = nullptr;
    int length = 0;
    // What the message says, for the analysis; null unless models are
    // wanted (Host::set_model_wanted). In the packet's arena.
    const MessageModel* model = nullptr;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Registry& registry() { return registry_; }
    const Registry& registry() const { return registry_; }
    Preferences& preferences() { return preferences_; }
    const Preferences& preferences() const { return preferences_; }
    DissectorTables& tables() { return tables_; }
    const DissectorTables& tables() const { return tables_; }
    Arena& arena() { return arena_; }
    const Plugins& plugins() const { return plugins_; }

    // The table handed to plug-ins: MG_SERVICE_SLOTS slots, unprovided ones trapping.
    const mg_service_fn* service_table() const { return service_table_.data(); }

    mg_dissector_handle* new_handle(mg_dissect_fn dissect, int protocol, std::string name = {});
    // A dissector of the host's own, found by name.
    mg_dissector_handle* register_named_dissector(std::string name, mg_dissect_fn dissect, int protocol);
    mg_dissector_handle* find_dissector(std::string_view name) const;

    // Loads plug-ins from the directories in order, then initialises each and
    // runs its hand-off. Each problem becomes one line in warnings.
    void load_plugins(const std::vector<PluginDirectory>& directories, std::vector<std::string>& warnings);

    // Applies "module.name:value" settings, then runs each touched module's
    // apply routine once. Returns an error message for the first bad one,
    // having applied none.
    Failure apply_preferences(const std::vector<std::string>& settings);

    // Starts a packet: everything allocated for the previous one is void.
    void begin_packet() { arena_.reset(); }

    // Whether anything shows a message's columns. When nothing does (fields
    // output, a capture only written to a file) dissectors are told the
    // columns are off, and skip making their texts.
    void set_columns_shown(bool shown) { columns_shown_ = shown; }
    // Whether anything reads message models (the analysis). When nothing
    // does, dissectors are given none and fill none.
    void set_model_wanted(bool wanted) { model_wanted_ = wanted; }
    bool model_wanted() const { return model_wanted_; }

    // Which fields and protocols some output of the run reads, when not
    // every one may be (fields output, a list under -Y): items of the others
    // get no text, or are not made at all (what they would hold then goes to
    // their parents, in order), and a host dissector none of whose fields is
    // read (SDP) is not run. Every field until told.
    void set_wanted_fields(const std::vector<int>& ids);
    void want_every_field();
    bool wants_every_field() const { return every_field_wanted_; }
    bool wants_field(int id) const {
        return every_field_wanted_ || (static_cast<std::size_t>(static_cast<unsigned>(id)) < wanted_.size() &&
                                       wanted_[static_cast<std::size_t>(id)] != 0);
    }
    // Whether the protocol or any of its fields is wanted.
    bool wants_protocol(int protocol) const {
        return every_field_wanted_ ||
               (static_cast<std::size_t>(static_cast<unsigned>(protocol)) < wanted_protocols_.size() &&
                wanted_protocols_[static_cast<std::size_t>(protocol)] != 0);
    }
    // What the service table's wanted_fields gives: null for every field.
    const uint8_t* wanted_fields(int& count) const;

    // How the host's SDP dissector reads a description rebuilt line by line
    // (the service table's begin_sdp_lines and add_sdp_line); it sets this
    // when it registers, and without it no description is begun.
    struct SdpLineReader {
        mg_begin_sdp_lines_fn begin = nullptr;
        mg_add_sdp_line_fn add = nullptr;
    };
    void set_sdp_line_reader(SdpLineReader reader) { sdp_line_reader_ = reader; }
    const SdpLineReader& sdp_line_reader() const { return sdp_line_reader_; }

    // Runs a dissector over one message. The host sets the protocol column to
    // the transport's name and the info column to "" first; an abandoned
    // dissection keeps what it added and is marked malformed.
    void dissect(mg_dissector_handle* handle, const uint8_t* data, int length, std::string_view transport,
                 bool with_tree, MessageResult& result);

    // The host in charge of the service table's calls. Inline: every call
    // through the table asks for it.
    static Host& active() {
        if (!active_) [[unlikely]]
            no_active_host();
        return *active_;
    }

private:
    [[noreturn]] static void no_active_host();
    // The plug-in that registered a protocol, for messages.
    std::string protocol_owner(int protocol) const;
    static inline Host* active_ = nullptr;

    Plugins plugins_;  // first member: libraries outlive everything that points into them
    Registry registry_;
    Preferences preferences_;
    DissectorTables tables_;
    Arena arena_;
    std::vector<std::unique_ptr<mg_dissector_handle>> handles_;
    std::map<std::string, mg_dissector_handle*, std::less<>> named_;
    std::map<int, std::string> protocol_owners_;  // protocol id -> plug-in path
    std::array<mg_service_fn, MG_SERVICE_SLOTS> service_table_;
    bool columns_shown_ = true;
    bool model_wanted_ = false;
    SdpLineReader sdp_line_reader_;
    bool every_field_wanted_ = true;
    std::vector<uint8_t> wanted_;            // by field or protocol id
    std::vector<uint8_t> wanted_protocols_;  // by protocol id
};

}  // namespace mgdump

#endif
