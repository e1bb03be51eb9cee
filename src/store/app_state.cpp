/*
 * Creates a default-filled AppState owned by a shared pointer.
 */
#include "store/app_state.h"

namespace velto::store {

std::shared_ptr<AppState> new_app_state() { return std::make_shared<AppState>(); }

}  // namespace velto::store
