// Events, observed events, signals and packages: descriptors holding a list.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/services.h"

void megaco_dissect_events(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_observed_events(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_signals(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_packages(mg_buffer*, mg_tree*, int, int) {}
