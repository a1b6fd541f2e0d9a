#include "host/host_events.h"
