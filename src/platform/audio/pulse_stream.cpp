/*
 * Records from one PulseAudio source on a threaded main loop and hands each block to the caller's
 * typed callback. open checks the format against the callback. Then, holding the loop lock, it
 * connects the context and a corked record stream, waiting on loop signals until each is ready,
 * and play uncorks the stream. The loop thread runs on_read, which passes each fragment through
 * deliver, and the state callbacks, which report a failure once. The destructor detaches every
 * callback under the lock before it stops the loop.
 */
#include "platform/audio/pulse_stream.h"

#include <pulse/error.h>
#include <pulse/operation.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/audio/pulse_format.h"

namespace velto::platform::audio {
namespace {

// About 25 ms per block: the levels go out every 33 ms, and a smaller block only wakes this
// thread and the sound server more often.
constexpr pa_usec_t kFragmentUsec = 25'000;

// Holds the threaded loop's lock for one scope. open, play and the destructor make their context
// and stream calls under it.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Only I16, U16 and F32 have a callback alternative, so any other format is refused before
// anything is opened.
bool callback_takes(const DataCallback& cb, SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return std::holds_alternative<std::function<void(std::span<const int16_t>)>>(cb);
    case SampleFormat::U16: return std::holds_alternative<std::function<void(std::span<const uint16_t>)>>(cb);
    case SampleFormat::F32: return std::holds_alternative<std::function<void(std::span<const float>)>>(cb);
    default: return false;
  }
}

// Recovers the sample type T from the callback alternative, so deliver can size and cast the block
// for whichever alternative is held.
template <class F>
struct SpanElement;
template <class T>
struct SpanElement<std::function<void(std::span<const T>)>> {
  using type = T;
};

// Filled by the cork callback on the loop thread and read by play; loop lets the callback wake the
// waiter.
struct CorkResult {
  pa_threaded_mainloop* loop;
  int success = 0;
};

}  // namespace

PulseInputStream::PulseInputStream(DataCallback on_data, ErrorCallback on_error)
    : on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

Result<std::unique_ptr<InputStream>> PulseInputStream::open(const std::string& source, const InputConfig& config,
                                                            DataCallback on_data, ErrorCallback on_error) {
  const std::string format_name(sample_format_name(config.format));
  // A U16 stream passes this check with a uint16_t callback but has no PulseAudio format, so it
  // fails on the next check instead.
  if (!callback_takes(on_data, config.format)) return err("no data callback for " + format_name + " samples");
  const auto pulse_format = to_pulse_format(config.format);
  if (!pulse_format) return err("the sound server has no " + format_name + " samples");
  pa_sample_spec spec{*pulse_format, config.sample_rate, static_cast<uint8_t>(config.channels)};
  // The original channel count is compared with PA_CHANNELS_MAX because the narrowing cast could
  // hide a bad value: 258 becomes 2, which looks valid.
  if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) return err("invalid sample format");
  pa_channel_map map;
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

  std::unique_ptr<PulseInputStream> s(new PulseInputStream(std::move(on_data), std::move(on_error)));
  s->loop_ = pa_threaded_mainloop_new();
  if (!s->loop_) return err("cannot create a main loop");
  s->context_ = pa_context_new(pa_threaded_mainloop_get_api(s->loop_), "Velto");
  if (!s->context_) return err("cannot create a sound server context");
  // Set before the loop thread starts, so every context state change signals the waits below and
  // reaches report_failure.
  pa_context_set_state_callback(s->context_, on_context_state, s.get());
  if (pa_threaded_mainloop_start(s->loop_) < 0) return err("cannot start the main loop thread");
  {
    LoopLock lock(s->loop_);
    if (pa_context_connect(s->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return err(s->last_error());
    while (pa_context_get_state(s->context_) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(s->context_))) return err(s->last_error());
      pa_threaded_mainloop_wait(s->loop_);
    }

    s->stream_ = pa_stream_new(s->context_, "Dictation", &spec, &map);
    if (!s->stream_) return err(s->last_error());
    pa_stream_set_state_callback(s->stream_, on_stream_state, s.get());
    pa_stream_set_read_callback(s->stream_, on_read, s.get());
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // every field: the server's choice
    // At 48000 Hz with one channel of 32-bit float, 25 ms is 1200 frames, which is 4800 bytes per
    // fragment.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // Not moved to another source when this one goes away: the capture ends with an error instead.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE);
    // PA_STREAM_START_CORKED keeps the stream paused, so on_read gets nothing until play uncorks
    // it.
    if (pa_stream_connect_record(s->stream_, source.c_str(), &attr, flags) < 0) return err(s->last_error());
    while (pa_stream_get_state(s->stream_) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s->stream_))) return err(s->last_error());
      pa_threaded_mainloop_wait(s->loop_);
    }
    // Set only once both the context and the stream are ready. Until then report_failure stays
    // silent, and open returns its failures instead.
    s->running_ = true;
  }
  return std::unique_ptr<InputStream>(std::move(s));
}

PulseInputStream::~PulseInputStream() {
  if (!loop_) return;
  {
    LoopLock lock(loop_);
    if (stream_) {
      // The callbacks are cleared before disconnecting, so the state changes that the disconnect
      // causes do not reach this object while it is being destroyed.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
  }
  // Stopping waits for the loop thread and is done only after the lock is released; once it
  // returns, no callback can run.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

Result<void> PulseInputStream::play() {
  LoopLock lock(loop_);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return err(last_error());
  CorkResult result{loop_};
  auto on_done = [](pa_stream*, int success, void* userdata) {
    auto* r = static_cast<CorkResult*>(userdata);
    r->success = success;
    pa_threaded_mainloop_signal(r->loop, 0);
  };
  // Uncorking with 0 starts the flow of fragments, and the loop below sleeps until the operation
  // leaves the running state.
  pa_operation* op = pa_stream_cork(stream_, 0, on_done, &result);
  if (!op) return err(last_error());
  // A cancelled operation (the connection died) never calls on_done; its state change wakes us.
  pa_operation_set_state_callback(
      op, [](pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      loop_);
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  if (!done || !result.success) return err(last_error());
  return ok();
}

std::string PulseInputStream::last_error() const { return pa_strerror(pa_context_errno(context_)); }

void PulseInputStream::report_failure() {
  // Reports at most one failure per stream, and none before open has finished.
  if (!running_ || reported_) return;
  reported_ = true;
  if (on_error_) on_error_(last_error());
}

void PulseInputStream::on_context_state(pa_context* c, void* self) {
  auto* s = static_cast<PulseInputStream*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) s->report_failure();
  pa_threaded_mainloop_signal(s->loop_, 0);
}

void PulseInputStream::on_stream_state(pa_stream* st, void* self) {
  auto* s = static_cast<PulseInputStream*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(st))) s->report_failure();
  pa_threaded_mainloop_signal(s->loop_, 0);
}

void PulseInputStream::on_read(pa_stream* st, size_t, void* self) {
  auto* s = static_cast<PulseInputStream*>(self);
  while (true) {
    const void* data = nullptr;
    size_t bytes = 0;
    // Stops when peek fails or the buffer is empty; an empty peek needs no drop.
    if (pa_stream_peek(st, &data, &bytes) < 0 || bytes == 0) return;
    if (data) s->deliver(data, bytes);  // no data with a size is a hole: nothing was recorded there
    pa_stream_drop(st);
  }
}

void PulseInputStream::deliver(const void* data, size_t bytes) {
  std::visit(
      [&](auto& callback) {
        using T = typename SpanElement<std::remove_cvref_t<decltype(callback)>>::type;
        // The count rounds down, so bytes past the last whole sample are not passed on: 10 bytes
        // of F32 deliver 2 samples.
        const size_t count = bytes / sizeof(T);
        if (count == 0 || !callback) return;
        // A fragment that is not aligned for T is copied into a scratch buffer. The buffer grows
        // to the largest such fragment and is reused after that, so the span never reads
        // misaligned samples.
        if (reinterpret_cast<uintptr_t>(data) % alignof(T) != 0) {
          if (scratch_size_ < bytes) {
            scratch_.reset(new std::byte[bytes]);
            scratch_size_ = bytes;
          }
          std::memcpy(scratch_.get(), data, count * sizeof(T));
          data = scratch_.get();
        }
        callback(std::span<const T>(static_cast<const T*>(data), count));
      },
      on_data_);
}

}  // namespace velto::platform::audio
