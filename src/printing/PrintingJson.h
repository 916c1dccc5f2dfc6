#pragma once

// The printing records read JSON through the strict readers of core.

#include "core/StrictJson.h"

namespace PrintingJson = StrictJson;
