// Remote recognition: the recording goes as "audio.wav" in a multipart form to
// <endpoint>/v1/audio/transcriptions; the reply's "text" member is the result.
//
//   auto text = transcribe_remote(settings, samples, "th", "Somchai", "dev-0123456789ab");
//   if (!text) show(text.error());      // "request: error sending request for url (...)"
//
// Blocks the calling thread for at most kRecognitionLimit (120 s). Fewer than 4000 samples give an empty text
// without a request. Errors: "request: ", "status: " or "decode: " followed by the HTTP
// layer's description. Nothing is logged here.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/records.h"
#include "transcribe/speech_length.h"

namespace velto::transcribe {

// The whole request, upload and answer together.
inline constexpr std::chrono::milliseconds kRecognitionLimit{std::chrono::seconds(120)};

// samples: 16 kHz mono. language: a code such as "th", or none to let the service detect it.
// Empty user name or device id leave their header out; apiKey empty sends no Authorization.
Result<std::string> transcribe_remote(const store::RemoteTranscribe& settings, std::span<const float> samples,
                                      std::optional<std::string_view> language, std::string_view user_name,
                                      std::string_view device_id);

// transcribe_remote's result, and whether its failure came without any answer from the service.
struct RemoteRecognition {
  Result<std::string> text;
  // The service could not be reached: refused, name not resolved, TLS failure, time limit, or the
  // connection cut before a reply. Never set for an answer, whatever its status or body.
  bool unreachable = false;
};

// transcribe_remote, telling an unreachable service apart from every other failure; limit is the
// whole request's.
RemoteRecognition recognize_remote(const store::RemoteTranscribe& settings, std::span<const float> samples,
                                   std::optional<std::string_view> language, std::string_view user_name,
                                   std::string_view device_id, std::chrono::milliseconds limit = kRecognitionLimit);

// The endpoint without its trailing slashes, then path.
std::string service_address(std::string_view endpoint, std::string_view path);

}  // namespace velto::transcribe
