#pragma once

// The platform codes live with the records that carry them.
#include "models/LiveType.h"
