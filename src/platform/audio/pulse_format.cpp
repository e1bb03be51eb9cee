/*
 * Maps sample formats in both directions. One mapping turns a source's PulseAudio format into the
 * layer format a stream should request; the other turns a layer format into the PulseAudio
 * constant to request.
 */
#include "platform/audio/pulse_format.h"

namespace velto::platform::audio {

std::optional<SampleFormat> stream_format_for(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE: return SampleFormat::I16;
    case PA_SAMPLE_U8:
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::F32;
    // Any other value, including PA_SAMPLE_INVALID, has no stream format.
    default: return std::nullopt;
  }
}

std::optional<pa_sample_format_t> to_pulse_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I24: return PA_SAMPLE_S24NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    // I8, I64, U16, U32, U64 and F64 have no PulseAudio counterpart, so a stream asked for any of
    // them cannot open.
    default: return std::nullopt;
  }
}

}  // namespace velto::platform::audio
