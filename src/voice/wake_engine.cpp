// Loading the speech engine: the installed libraries are verified against the engine archive
// copy, and the verified bytes of the library (not the file, which could change after the
// check) are copied into a sealed memory file that the dynamic loader opens.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "kelvo/settings.h"
#include "voice/voice_files.h"
#include "voice/wake_vosk.h"

namespace kelvo::voice {
namespace {

// A library opened from a memory file: the file stays open while the library is loaded, so
// that its /proc/self/fd name is not reused by another load meanwhile.
class MemfdLibrary final : public EngineLibrary {
 public:
  MemfdLibrary(void* handle, int fd) : handle_(handle), fd_(fd) {}
  ~MemfdLibrary() override {
    dlclose(handle_);
    ::close(fd_);
  }
  MemfdLibrary(const MemfdLibrary&) = delete;
  MemfdLibrary& operator=(const MemfdLibrary&) = delete;
  void* handle() const { return handle_; }

 private:
  void* handle_;
  int fd_;
};

std::string loader_text(std::string_view call) {
  const char* text = dlerror();
  if (text == nullptr) return fmt::format("{} failed, but system did not report the error", call);
  return text;
}

std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::generic_category().message(errno));
}

std::expected<std::unique_ptr<MemfdLibrary>, std::string> load_from_memory(
    const std::vector<std::uint8_t>& bytes) {
  const int fd = ::memfd_create("kelvo-speech-engine", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(errno_text("memfd_create"));
  auto fail = [fd](std::string text) {
    ::close(fd);
    return std::unexpected(std::move(text));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(errno_text("write"));
    done += static_cast<std::size_t>(n);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return fail(errno_text("seal"));
  dlerror();
  void* handle = dlopen(fmt::format("/proc/self/fd/{}", fd).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(loader_text("dlopen"));
  return std::make_unique<MemfdLibrary>(handle, fd);
}

template <typename F>
std::expected<F, std::string> resolve(const MemfdLibrary& library, const char* name) {
  dlerror();
  void* symbol = dlsym(library.handle(), name);
  if (symbol == nullptr) return std::unexpected(loader_text("dlsym"));
  return reinterpret_cast<F>(symbol);
}

using SetLogLevel = void (*)(int);
using ModelNew = void* (*)(const char*);
using ModelFindWord = int (*)(void*, const char*);
using ModelFree = void (*)(void*);
using RecognizerNew = void* (*)(void*, float);
using RecognizerSet = void (*)(void*, int);
using RecognizerFree = void (*)(void*);

// What a load has created so far, released in reverse on a failure: the recognizer, the
// model (as far as their free functions were found), then the library.
struct Partial {
  std::unique_ptr<MemfdLibrary> library;
  void* model = nullptr;
  void* recognizer = nullptr;
  RecognizerFree recognizer_free = nullptr;
  ModelFree model_free = nullptr;
  ~Partial() {
    if (recognizer != nullptr && recognizer_free != nullptr) recognizer_free(recognizer);
    if (model != nullptr && model_free != nullptr) model_free(model);
    library.reset();
  }
};

}  // namespace

std::expected<LoadedSpeechEngine, std::string> load_speech_engine(
    const std::filesystem::path& runtime_dir, const std::filesystem::path& model_dir,
    std::string_view agent_name, std::string_view engine_sha256) {
  auto verified = verify_speech_engine_files(runtime_dir, engine_sha256);
  if (!verified) return std::unexpected(verified.error());
  const auto library_bytes = verified->find(std::string(kEngineLibrary));
  if (library_bytes == verified->end())
    return std::unexpected(fmt::format(
        "Couldn't load the speech engine: {} is not among the verified libraries", kEngineLibrary));
  auto loaded = load_from_memory(library_bytes->second);
  verified->clear();
  if (!loaded)
    return std::unexpected(fmt::format("Couldn't load the speech engine: {}", loaded.error()));

  Partial partial;
  partial.library = std::move(*loaded);
  const std::string model_path = model_dir.string();
  if (model_path.find('\0') != std::string::npos) return std::unexpected("bad model path");

  // Every function is looked up before anything is created, so that a library without one of
  // them never leaves a model or a recognizer it cannot free.
  std::optional<std::string> missing;  // the loader's text for the first function not found
  auto need = [&](auto& out, const char* name) {
    if (missing) return;
    auto found = resolve<std::remove_reference_t<decltype(out)>>(*partial.library, name);
    if (found)
      out = *found;
    else
      missing = found.error();
  };
  SetLogLevel set_log_level = nullptr;
  ModelNew model_new = nullptr;
  RecognizerNew recognizer_new = nullptr;
  RecognizerSet set_words = nullptr;
  RecognizerSet set_partial_words = nullptr;
  VoskRecognizerApi api;
  need(set_log_level, "vosk_set_log_level");
  need(model_new, "vosk_model_new");
  need(recognizer_new, "vosk_recognizer_new");
  need(set_words, "vosk_recognizer_set_words");
  need(set_partial_words, "vosk_recognizer_set_partial_words");
  need(api.recognizer_free, "vosk_recognizer_free");
  need(api.model_free, "vosk_model_free");
  need(api.accept_waveform_s, "vosk_recognizer_accept_waveform_s");
  need(api.result, "vosk_recognizer_result");
  need(api.partial_result, "vosk_recognizer_partial_result");
  need(api.reset, "vosk_recognizer_reset");
  if (missing) return std::unexpected(*missing);
  // Without the word look-up no word of the name counts as known.
  const auto find_word = resolve<ModelFindWord>(*partial.library, "vosk_model_find_word");
  partial.recognizer_free = api.recognizer_free;
  partial.model_free = api.model_free;

  set_log_level(-1);
  partial.model = model_new(model_path.c_str());
  if (partial.model == nullptr)
    return std::unexpected(
        "The speech model didn't load \xE2\x80\x94 try downloading the voice files again.");
  WordCheck check;
  if (find_word)
    check = [find = *find_word, model = partial.model](std::string_view word) {
      return find(model, std::string(word).c_str()) >= 0;
    };
  WakeWordInfo info = wake_words_for_name(agent_name, check);
  partial.recognizer = recognizer_new(partial.model, 16000.0f);
  if (partial.recognizer == nullptr)
    return std::unexpected("The wake-word recognizer didn't start.");
  set_words(partial.recognizer, 1);
  set_partial_words(partial.recognizer, 1);

  void* model = std::exchange(partial.model, nullptr);
  void* recognizer = std::exchange(partial.recognizer, nullptr);
  auto detector =
      std::make_shared<VoskWakeDetector>(std::move(partial.library), model, recognizer, api, info);
  return LoadedSpeechEngine{std::move(detector), std::move(info)};
}

std::expected<LoadedSpeechEngine, std::string> load_speech_engine(
    const std::filesystem::path& runtime_dir, const std::filesystem::path& model_dir,
    std::string_view agent_name) {
  return load_speech_engine(runtime_dir, model_dir, agent_name, settings::kVoiceEngineSha256);
}

}  // namespace kelvo::voice
