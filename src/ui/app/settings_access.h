#pragma once

// The settings access lives with the settings page, below the frame.
#include "ui/settings/settings_access.h"
