// Sinks: they read packet records and print them; they never call back into
// dissection. The text, JSON and fields sinks, for those that pick one.
#ifndef MGDUMP_HOST_OUTPUT_SINKS_H
#define MGDUMP_HOST_OUTPUT_SINKS_H

#include "host/output/byte_output.h"
#include "host/output/fields_sink.h"
#include "host/output/iso_time.h"
#include "host/output/json_sink.h"
#include "host/output/record_text.h"
#include "host/output/text_sink.h"

#endif
