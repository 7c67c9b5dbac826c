// The work done for each device buffer of 20 ms: the capture stream's conversion to floats,
// resampling to 16 kHz mono and cutting into frames, then the voice thread's speech detection
// of each frame (onset and end of speech), on three kinds of device. Reported as a
// real-time factor ("x_realtime": seconds of audio handled per second of CPU, so 1.7k/s is
// 1,700 times real time) and the heap allocations per buffer beyond the frames handed on
// ("other_allocs", which stays 0 in steady state).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "voice/resample.h"
#include "voice/speech_detect.h"

// GCC 12 takes the replaced global operators below, which pair malloc with free, for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kelvo::voice::Frame;

constexpr double kBufferSeconds = 0.020;

// A tone on every channel, louder on the last, as the device would deliver it.
template <typename T>
std::vector<T> device_buffer(unsigned rate, unsigned channels, double full_scale) {
  const auto frames = static_cast<std::size_t>(rate * kBufferSeconds);
  std::vector<T> buffer;
  buffer.reserve(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < channels; ++c) {
      double v =
          std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate) * (c + 1) / (channels + 1);
      buffer.push_back(static_cast<T>(v * full_scale));
    }
  return buffer;
}

template <typename T>
void BM_CaptureChunk(benchmark::State& state, unsigned rate, unsigned channels, double full_scale) {
  const std::vector<T> buffer = device_buffer<T>(rate, channels, full_scale);
  kelvo::voice::Resampler resampler(channels, rate / 16000.0);
  kelvo::voice::FrameBuffer frame_buffer(kelvo::voice::kFrameLen);
  std::vector<float> scratch;
  std::vector<std::int16_t> resampled;
  std::vector<Frame> frames;
  std::size_t handed_on = 0;
  kelvo::voice::OnsetDetector onset;
  kelvo::voice::UtteranceEndDetector utterance;
  // Warm up: the reused lists reach their working size.
  for (int i = 0; i < 64; ++i) {
    scratch.clear();
    kelvo::voice::samples_to_f32(scratch, std::span<const T>(buffer));
    kelvo::voice::resample_chunk(resampler, scratch, resampled);
    kelvo::voice::cut_frames(frame_buffer, resampled, frames);
  }
  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    scratch.clear();
    kelvo::voice::samples_to_f32(scratch, std::span<const T>(buffer));
    kelvo::voice::resample_chunk(resampler, scratch, resampled);
    kelvo::voice::cut_frames(frame_buffer, resampled, frames);
    // The voice thread's side of the channel: both detectors judge every frame; a finished
    // listening period starts afresh.
    for (const Frame& frame : frames) {
      benchmark::DoNotOptimize(kelvo::voice::detect_onset(onset, frame));
      const auto progress = kelvo::voice::detect_utterance_end(utterance, frame);
      if (progress != kelvo::voice::UtteranceProgress::Waiting &&
          progress != kelvo::voice::UtteranceProgress::InSpeech)
        utterance = kelvo::voice::UtteranceEndDetector{};
    }
    handed_on += frames.size();
    benchmark::DoNotOptimize(frames.data());
  }
  const long allocations = g_allocations.load() - allocations_before;
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["x_realtime"] =
      benchmark::Counter(iterations * kBufferSeconds, benchmark::Counter::kIsRate);
  state.counters["other_allocs"] =
      (static_cast<double>(allocations) - static_cast<double>(handed_on)) / iterations;
}

void BM_F32_48k_Stereo(benchmark::State& state) { BM_CaptureChunk<float>(state, 48000, 2, 1.0); }
void BM_I16_44k1_Stereo(benchmark::State& state) {
  BM_CaptureChunk<std::int16_t>(state, 44100, 2, 32767.0);
}
void BM_I32_96k_8ch(benchmark::State& state) {
  BM_CaptureChunk<std::int32_t>(state, 96000, 8, 2147483647.0);
}
BENCHMARK(BM_F32_48k_Stereo);
BENCHMARK(BM_I16_44k1_Stereo);
BENCHMARK(BM_I32_96k_8ch);

}  // namespace

BENCHMARK_MAIN();
