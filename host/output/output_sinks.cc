/*
 * Fits the text, JSON and fields sinks to the RecordSink interface and builds the one a request
 * asks for. Each wrapper owns its sink, passes records straight on, and states in needs() what the
 * dissection has to produce for it. The two have to agree: a sink that starts to print something
 * more may need another flag set here.
 */
#include "host/output/output_sinks.h"

#include "host/output/fields_sink.h"
#include "host/output/json_sink.h"

namespace mgdump {

namespace {

class TextOutput : public RecordSink {
public:
    TextOutput(OutputWriter& writer, const Registry& registry, const OutputRequest& request)
        : sink_(writer, registry, request.style, request.detail, request.text),
          detail_(request.detail),
          list_commands_(request.text.list_commands) {}
    DissectionNeeds needs() const override {
        DissectionNeeds needs;
        // -v names each message's commands from its tree's model.
        needs.tree = detail_ || list_commands_;
        needs.columns = true;
        needs.frame_summary = detail_;
        needs.model = list_commands_;
        needs.generated = detail_;
        needs.every_field = detail_ || list_commands_;
        needs.malformed = true;
        return needs;
    }
    void write(const PacketRecord& record) override { sink_.write(record); }
    Failure finish(bool) override { return std::nullopt; }
    bool prints() const override { return true; }

private:
    TextSink sink_;
    bool detail_, list_commands_;
};

class JsonOutput : public RecordSink {
public:
    JsonOutput(OutputWriter& writer, const Registry& registry, JsonLayout layout) : sink_(writer, registry, layout) {}
    DissectionNeeds needs() const override {
        DissectionNeeds needs;
        // The whole item tree is printed with its values, generated items included, so every field
        // is asked for.
        needs.tree = needs.columns = needs.generated = needs.every_field = needs.malformed = true;
        return needs;
    }
    void write(const PacketRecord& record) override { sink_.write(record); }
    // Ends the array at a known point of the run. JsonSink's destructor calls finish() too, and
    // its finished_ flag keeps the ending from being written twice.
    Failure finish(bool) override {
        sink_.finish();
        return std::nullopt;
    }
    bool prints() const override { return true; }

private:
    JsonSink sink_;
};

class FieldsOutput : public RecordSink {
public:
    FieldsOutput(OutputWriter& writer, const Registry& registry, FieldsOptions options)
        : sink_(writer, registry, options) {
        // Runs before check(), so a name the registry does not know is looked up here too;
        // make_output_sink drops the whole object when check() then refuses it.
        for (const auto& name : options.fields) ids_.push_back(registry.find(name));
    }
    Failure check() const { return sink_.check(); }
    DissectionNeeds needs() const override {
        DissectionNeeds needs;
        // Only the fields named get their text; the columns are not shown.
        needs.tree = true;
        needs.fields = ids_;
        return needs;
    }
    void write(const PacketRecord& record) override { sink_.write(record); }
    Failure finish(bool) override { return std::nullopt; }
    bool prints() const override { return true; }

private:
    FieldsSink sink_;
    std::vector<int> ids_;
};

}  // namespace

Expected<std::unique_ptr<RecordSink>> make_output_sink(const OutputRequest& request, const Registry& registry,
                                                       OutputWriter& writer) {
    switch (request.format) {
        case OutputFormat::json: return std::make_unique<JsonOutput>(writer, registry, JsonLayout::array);
        case OutputFormat::json_lines: return std::make_unique<JsonOutput>(writer, registry, JsonLayout::lines);
        case OutputFormat::fields: {
            FieldsOptions options;
            options.fields = request.fields;
            // Settings apply in the order given, and the first one refused ends the attempt with
            // its reason.
            for (const auto& setting : request.fields_settings)
                if (auto problem = apply_fields_setting(setting, options)) return unexpected(std::move(*problem));
            // Kept as its own type for the call of check(), then converted to the interface
            // pointer on return.
            auto sink = std::make_unique<FieldsOutput>(writer, registry, std::move(options));
            if (auto problem = sink->check()) return unexpected(std::move(*problem));
            return std::unique_ptr<RecordSink>(std::move(sink));
        }
        case OutputFormat::text: break;
    }
    // The text case only breaks out of the switch, so this return also covers a value that matches
    // no case.
    return std::make_unique<TextOutput>(writer, registry, request);
}

}  // namespace mgdump
