// The application's fixed manifest: identity, the windows "main" and "overlay", the default
// window icon, the updater's settings and the permissions of the two pages.
#pragma once

#include "shell/app_definition.h"

namespace velto::manifest {

// Builds the whole manifest. Cannot fail.
shell::AppManifest build_app_manifest();

}  // namespace velto::manifest
