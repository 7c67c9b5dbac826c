#include "voice/mp3.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace kelvo::voice {
namespace {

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
  if (whence == SEEK_CUR) base = static_cast<off_t>(s->pos);
  else if (whence == SEEK_END) base = static_cast<off_t>(s->bytes.size());
  const off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(s->bytes.size())) return -1;
  s->pos = static_cast<std::size_t>(target);
  return target;
}

std::string error_text(mpg123_handle* h, int code) {
  return h ? mpg123_strerror(h) : mpg123_plain_strerror(code);
}

}  // namespace

std::expected<Pcm, std::string> decode_mp3(std::span<const std::uint8_t> bytes) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });

  int code = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDelete> h(mpg123_new(nullptr, &code));
  if (!h) return std::unexpected(error_text(nullptr, code));
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);  // errors come back as texts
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

  Pcm pcm;
  bool have_format = false;
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    std::size_t done = 0;
    code = mpg123_read(h.get(), buffer.data(), buffer.size(), &done);
    if (code == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(h.get(), &rate, &channels, &encoding);
      const platform::PcmFormat format{static_cast<unsigned>(rate), static_cast<unsigned>(channels)};
      if (have_format && format != pcm.format)
        return std::unexpected(std::string("the audio format changes inside the stream"));
      pcm.format = format;
      have_format = true;
    }
    const std::size_t start = pcm.samples.size();
    pcm.samples.resize(start + done / sizeof(std::int16_t));
    std::memcpy(pcm.samples.data() + start, buffer.data(), done - done % sizeof(std::int16_t));
    if (code == MPG123_DONE) break;
    if (code != MPG123_OK && code != MPG123_NEW_FORMAT) return std::unexpected(error_text(h.get(), code));
  }
  mpg123_close(h.get());
  // Bytes in which no MPEG audio frame was found are in no format this decoder knows.
  if (!have_format || pcm.samples.empty()) return std::unexpected(std::string("Unrecognized format"));
  return pcm;
}

}  // namespace kelvo::voice
