// The shapes the programs stamp DATE and TIME in: storage's own rule.
#pragma once

#include "engine/storage/database.h"
