// A stand-in for the speech engine library with the same C functions, for the loader's tests.
// The model folder drives it: `words.txt` lists the words the model knows (one a line; no file:
// the model does not load), `no-recognizer` makes the recognizer fail, and `script.txt` gives
// the recognizer's answer to each accepted chunk ("F <json>" final, "P <json>" partial; then
// empty partials). Every call worth checking is appended to `events.log` in the model folder,
// the unloading of the library included.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Of the last model opened; plain bytes, as the unloading note runs after C++ objects are gone.
char g_log_path[4096];

void note(const char* event) {
  if (g_log_path[0] == '\0') return;
  if (std::FILE* f = std::fopen(g_log_path, "a")) {
    std::fprintf(f, "%s\n", event);
    std::fclose(f);
  }
}
void note(const std::string& event) { note(event.c_str()); }

struct Model {
  std::string dir;
  std::vector<std::string> words;
};

struct Recognizer {
  Model* model;
  std::vector<std::pair<bool, std::string>> script;
  std::size_t next = 0;
  std::string current;
};

__attribute__((destructor)) void unloaded() { note("unloaded"); }

}  // namespace

extern "C" {

// Noted with the model's opening, when the log's folder is known.
static int g_log_level = 0;
void vosk_set_log_level(int level) { g_log_level = level; }

void* vosk_model_new(const char* path) {
  std::snprintf(g_log_path, sizeof g_log_path, "%s/events.log", path);
  note("log_level " + std::to_string(g_log_level));
  std::ifstream in(std::string(path) + "/words.txt");
  if (!in) {
    note("model_new failed");
    return nullptr;
  }
  auto* model = new Model{path, {}};
  for (std::string w; std::getline(in, w);)
    if (!w.empty()) model->words.push_back(w);
  note("model_new");
  return model;
}

#ifndef KELVO_STANDIN_NO_FIND_WORD
int vosk_model_find_word(void* model, const char* word) {
  const auto& words = static_cast<Model*>(model)->words;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) return static_cast<int>(i);
  return -1;
}
#endif

#ifndef KELVO_STANDIN_NO_MODEL_FREE
void vosk_model_free(void* model) {
  note("model_free");
  delete static_cast<Model*>(model);
}
#endif

void* vosk_recognizer_new(void* model, float rate) {
  auto* m = static_cast<Model*>(model);
  if (std::ifstream(m->dir + "/no-recognizer")) {
    note("recognizer_new failed");
    return nullptr;
  }
  auto* r = new Recognizer{m, {}, 0, {}};
  std::ifstream in(m->dir + "/script.txt");
  for (std::string line; std::getline(in, line);)
    if (line.size() > 2) r->script.emplace_back(line[0] == 'F', line.substr(2));
  note("recognizer_new " + std::to_string(static_cast<int>(rate)));
  return r;
}

void vosk_recognizer_set_words(void*, int on) { note("set_words " + std::to_string(on)); }
void vosk_recognizer_set_partial_words(void*, int on) {
  note("set_partial_words " + std::to_string(on));
}

int vosk_recognizer_accept_waveform_s(void* recognizer, const short*, int) {
  auto* r = static_cast<Recognizer*>(recognizer);
  if (r->next >= r->script.size()) {
    r->current = R"({"partial": ""})";
    return 0;
  }
  const auto& [final, text] = r->script[r->next++];
  r->current = text;
  return final ? 1 : 0;
}

const char* vosk_recognizer_result(void* recognizer) {
  return static_cast<Recognizer*>(recognizer)->current.c_str();
}
const char* vosk_recognizer_partial_result(void* recognizer) {
  return static_cast<Recognizer*>(recognizer)->current.c_str();
}
void vosk_recognizer_reset(void*) {}

void vosk_recognizer_free(void* recognizer) {
  note("recognizer_free");
  delete static_cast<Recognizer*>(recognizer);
}

}  // extern "C"
