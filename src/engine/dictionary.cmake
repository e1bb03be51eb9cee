# The user dictionary and the language codes: pure text functions of the dictation pipeline.
velto_library(velto_dictionary
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_dict.cpp ${CMAKE_CURRENT_LIST_DIR}/language_code.cpp
  DEPS velto_polish_core)
