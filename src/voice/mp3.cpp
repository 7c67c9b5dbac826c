#include "voice/mp3.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace kelvo::voice {
namespace {

// A run in another format shorter than this (per channel; a few MPEG frames) is a header that
// damage made look valid, not audio: it is skipped, not played as a burst of noise.
constexpr std::size_t kShortestOtherRun = 4 * 1152;

struct HandleDelete {
  void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};

// The bytes being decoded, read through libmpg123's reader callbacks.
struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

ssize_t read_source(void* handle, void* buffer, size_t size) {
  auto* s = static_cast<Source*>(handle);
  const std::size_t n = std::min(size, s->bytes.size() - s->pos);
  std::memcpy(buffer, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<ssize_t>(n);
}

off_t seek_source(void* handle, off_t offset, int whence) {
  auto* s = static_cast<Source*>(handle);
  off_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<off_t>(s->pos);
  else if (whence == SEEK_END)
    base = static_cast<off_t>(s->bytes.size());
  const off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(s->bytes.size())) return -1;
  s->pos = static_cast<std::size_t>(target);
  return target;
}

std::string error_text(mpg123_handle* h, int code) {
  return h ? mpg123_strerror(h) : mpg123_plain_strerror(code);
}

// Decoded audio in one format, as the stream gave it.
struct Run {
  platform::PcmFormat format;
  std::vector<std::int16_t> samples;  // interleaved
};

// `samples` in format `from` as format `to`: channels averaged down or copied up, the rate
// changed by linear interpolation.
std::vector<std::int16_t> convert_pcm(std::span<const std::int16_t> samples,
                                      platform::PcmFormat from, platform::PcmFormat to) {
  if (from.channels == 0 || from.rate == 0 || to.channels == 0 || to.rate == 0) return {};
  const std::size_t frames = samples.size() / from.channels;
  // One channel's sample at frame `i` for output channel `c`: the same channel when both have
  // it, the mean of all channels when going to one, channel 0 copied when coming from one.
  auto at = [&](std::size_t i, unsigned c) -> double {
    const std::int16_t* frame = samples.data() + i * from.channels;
    if (to.channels == 1 && from.channels > 1) {
      double sum = 0;
      for (unsigned k = 0; k < from.channels; ++k) sum += frame[k];
      return sum / from.channels;
    }
    return frame[c < from.channels ? c : 0];
  };
  if (frames == 0) return {};
  const std::size_t out_frames =
      static_cast<std::size_t>(static_cast<double>(frames) * to.rate / from.rate);
  std::vector<std::int16_t> out;
  out.reserve(out_frames * to.channels);
  const double step = static_cast<double>(from.rate) / to.rate;
  for (std::size_t j = 0; j < out_frames; ++j) {
    const double pos = static_cast<double>(j) * step;
    const std::size_t i = std::min(static_cast<std::size_t>(pos), frames - 1);
    const std::size_t next = std::min(i + 1, frames - 1);
    const double frac = pos - static_cast<double>(i);
    for (unsigned c = 0; c < to.channels; ++c) {
      const double v = at(i, c) + (at(next, c) - at(i, c)) * frac;
      out.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
    }
  }
  return out;
}

}  // namespace

std::expected<Pcm, std::string> decode_mp3(std::span<const std::uint8_t> bytes) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });

  int code = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDelete> h(mpg123_new(nullptr, &code));
  if (!h) return std::unexpected(error_text(nullptr, code));
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);  // errors come back as texts
  mpg123_param(h.get(), MPG123_RESYNC_LIMIT, -1, 0.0);         // past damage of any length
  // Signed 16-bit output at the stream's own rate and channel count.
  mpg123_format_none(h.get());
  const long* rates = nullptr;
  std::size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (std::size_t i = 0; i < rate_count; ++i)
    mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  Source source{bytes};
  if (mpg123_replace_reader_handle(h.get(), read_source, seek_source, nullptr) != MPG123_OK ||
      mpg123_open_handle(h.get(), &source) != MPG123_OK)
    return std::unexpected(error_text(h.get(), code));

  std::vector<Run> runs;
  std::string first_error;
  std::size_t restarted_at = 0;
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    std::size_t done = 0;
    code = mpg123_read(h.get(), buffer.data(), buffer.size(), &done);
    // What came with the news of a new format is still in the old one.
    if (done > 0 && !runs.empty()) {
      auto& samples = runs.back().samples;
      const std::size_t start = samples.size();
      samples.resize(start + done / sizeof(std::int16_t));
      std::memcpy(samples.data() + start, buffer.data(), done - done % sizeof(std::int16_t));
    }
    if (code == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(h.get(), &rate, &channels, &encoding);
      const platform::PcmFormat format{static_cast<unsigned>(rate),
                                       static_cast<unsigned>(channels)};
      if (runs.empty() || runs.back().format != format) runs.push_back({format, {}});
    }
    if (code == MPG123_DONE) break;
    if (code == MPG123_OK || code == MPG123_NEW_FORMAT) continue;
    // A frame that does not decode: go on from the next byte after it, so the rest still plays.
    if (first_error.empty()) first_error = error_text(h.get(), code);
    const off_t at = mpg123_tell_stream(h.get());
    const std::size_t next = std::max(restarted_at + 1, at > 0 ? static_cast<std::size_t>(at) : 0);
    if (next >= bytes.size()) break;
    restarted_at = next;
    mpg123_close(h.get());
    source.pos = next;
    if (mpg123_open_handle(h.get(), &source) != MPG123_OK) break;
  }
  mpg123_close(h.get());

  // The reply's format is that of its first run long enough to be audio (of its longest run
  // when none is). A shorter run in another format, wherever it stands, the first included, is
  // damage and dropped; a longer one is converted.
  const auto frames_of = [](const Run& run) {
    return run.format.channels > 0 ? run.samples.size() / run.format.channels : 0;
  };
  auto reply = std::find_if(runs.begin(), runs.end(),
                            [&](const Run& run) { return frames_of(run) >= kShortestOtherRun; });
  if (reply == runs.end())
    reply = std::max_element(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
      return frames_of(a) < frames_of(b);
    });
  Pcm pcm;
  if (reply != runs.end() && frames_of(*reply) > 0) {
    pcm.format = reply->format;
    for (const Run& run : runs) {
      if (run.format == pcm.format) {
        pcm.samples.insert(pcm.samples.end(), run.samples.begin(), run.samples.end());
      } else if (frames_of(run) >= kShortestOtherRun) {
        const auto converted = convert_pcm(run.samples, run.format, pcm.format);
        pcm.samples.insert(pcm.samples.end(), converted.begin(), converted.end());
      }
    }
  }
  // Bytes in which no MPEG audio frame was found are in no format this decoder knows.
  if (pcm.samples.empty())
    return std::unexpected(first_error.empty() ? std::string("Unrecognized format") : first_error);
  return pcm;
}

}  // namespace kelvo::voice
