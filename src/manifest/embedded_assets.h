// The page assets built from ui/ into the program: one constant table, never copied.
#pragma once

#include "shell/asset_table.h"

namespace velto::manifest {

const shell::AssetTable& embedded_assets();

}  // namespace velto::manifest
