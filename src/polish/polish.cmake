find_package(ICU 70 REQUIRED COMPONENTS uc)
find_package(nlohmann_json 3 REQUIRED)

# The offline part: Unicode helpers, the rule-based clean-up and the model request bodies.
# The user dictionary uses it too.
velto_library(velto_polish_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unicode_text.cpp ${CMAKE_CURRENT_LIST_DIR}/heuristic.cpp
          ${CMAKE_CURRENT_LIST_DIR}/model_requests.cpp
  DEPS ICU::uc nlohmann_json::nlohmann_json)

# The language-model clean-ups and the dispatcher, over the HTTP client layer. Of the store they use
# only the plain record types of store/records.h.
velto_library(velto_polish
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_polish.cpp ${CMAKE_CURRENT_LIST_DIR}/polish_text.cpp
  DEPS velto_polish_core velto_platform_http)
