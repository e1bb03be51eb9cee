# Resampling to 16 kHz and local recognition through whisper.cpp.
velto_library(velto_resample SOURCES resample.cpp)

if(TARGET whisper)
  velto_library(velto_transcribe_local SOURCES whisper_model.cpp segment_text.cpp local_transcribe.cpp
    DEPS velto_base velto_model_files velto_shell_core whisper)
endif()
