// A record stream on a connection and worker thread of its own (a threaded main loop), so each
// stream's callbacks run on its own thread and closing one stream never waits for another.
#pragma once

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/audio/audio_host.h"

namespace velto::platform::audio {

class PulseInputStream final : public InputStream {
 public:
  // Connects a corked record stream to the source. Errors are the server's description.
  static Result<std::unique_ptr<InputStream>> open(const std::string& source, const InputConfig& config,
                                                   DataCallback on_data, ErrorCallback on_error);
  ~PulseInputStream() override;
  PulseInputStream(const PulseInputStream&) = delete;
  PulseInputStream& operator=(const PulseInputStream&) = delete;

  Result<void> play() override;

 private:
  PulseInputStream(DataCallback on_data, ErrorCallback on_error);
  static void on_context_state(pa_context* c, void* self);
  static void on_stream_state(pa_stream* s, void* self);
  static void on_read(pa_stream* s, size_t nbytes, void* self);
  void deliver(const void* data, size_t bytes);
  void report_failure();
  std::string last_error() const;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  DataCallback on_data_;
  ErrorCallback on_error_;
  bool running_ = false;   // past open(): later failures go to on_error_
  bool reported_ = false;  // one report per stream, even when stream and connection both fail
  // Fragments that are not aligned for their sample type are copied here first.
  std::unique_ptr<std::byte[]> scratch_;
  size_t scratch_size_ = 0;
};

}  // namespace velto::platform::audio
