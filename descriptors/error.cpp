// Error descriptors: the code, the descriptor as written, and the code's meaning.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/services.h"

void megaco_dissect_error(mg_buffer*, mg_tree*, int, int) {}
