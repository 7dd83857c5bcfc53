#include "plugin/services.h"

mg_service_fn megaco_services[MG_SERVICE_SLOTS];
