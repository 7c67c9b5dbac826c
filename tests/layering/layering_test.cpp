// The layer order of src/layers.txt holds: every `#include "..."` under src/ names a file of
// the including file's own layer or of a layer it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string name;
  std::vector<std::string> folders;  // "voice/", or a file such as "main.cpp"
  std::set<std::string> uses;
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The table, bottom up; a layer may use only layers above it in the file. Problems go to
// `problems`.
std::vector<Layer> read_table(const fs::path& path, std::vector<std::string>& problems) {
  std::ifstream in(path);
  if (!in) problems.push_back("cannot read " + path.string());
  std::vector<Layer> layers;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '|');) fields.push_back(field);
    if (fields.size() != 3) {
      problems.push_back("layer table line is not `name | folders | uses`: " + line);
      continue;
    }
    const auto name = words(fields[0]);
    Layer layer{name.empty() ? "" : name[0], words(fields[1]), {}};
    for (const std::string& used : words(fields[2])) {
      if (used == "-") continue;
      const bool below =
          std::any_of(layers.begin(), layers.end(), [&](const Layer& l) { return l.name == used; });
      if (!below) problems.push_back(layer.name + " uses " + used + ", which is not below it");
      layer.uses.insert(used);
    }
    layers.push_back(std::move(layer));
  }
  return layers;
}

// The layer of `path` (relative to src/): the one with the longest folder holding it.
const Layer* layer_of(const std::vector<Layer>& layers, const std::string& path) {
  const Layer* best = nullptr;
  std::size_t best_length = 0;
  for (const Layer& layer : layers)
    for (const std::string& folder : layer.folders) {
      const bool holds = folder.back() == '/' ? path.starts_with(folder) : path == folder;
      if (holds && folder.size() > best_length) {
        best = &layer;
        best_length = folder.size();
      }
    }
  return best;
}

// Every include under `src` that goes against the table of `table`, as "file:line: ...".
std::vector<std::string> layering_problems(const fs::path& src, const fs::path& table) {
  std::vector<std::string> problems;
  const std::vector<Layer> layers = read_table(table, problems);
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() &&
        (name.ends_with(".h") || name.ends_with(".cpp") || name.ends_with(".h.in")))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string path = fs::relative(file, src).generic_string();
    const Layer* own = layer_of(layers, path);
    if (!own) {
      problems.push_back(path + ": in no layer");
      continue;
    }
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1];
      const std::string where = path + ":" + std::to_string(number) + ": includes " + target;
      const Layer* used = layer_of(layers, target);
      if (!used)
        problems.push_back(where + ", which is in no layer");
      else if (used != own && !own->uses.contains(used->name))
        problems.push_back(where + ": " + own->name + " may not use " + used->name);
    }
  }
  return problems;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(Layering, EveryIncludeUnderSrcGoesDownTheLayerTable) {
  const auto problems = layering_problems(KELVO_SOURCE_DIR, KELVO_LAYER_TABLE);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

// The check on a small tree of its own: what it must refuse, and what it must let through.
TEST(Layering, RefusesAnUpwardIncludeAFileOutsideTheLayersAndATableOutOfOrder) {
  const fs::path root = fs::path(::testing::TempDir()) / "layering_check";
  fs::remove_all(root);
  auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  write("layers.txt",
        "# bottom up\nbase | base/ gen/ | -\nlow | low/ | base\nhigh | high/ | base low\n"
        "side | high/side/ | base\ntop | top.cpp | base low high\nwrong | wrong/ | later\n");
  write("src/base/a.h", "#pragma once\n");
  write("src/low/b.h", "#include \"base/a.h\"\n#include \"gen/settings.h\"\n#include <vector>\n");
  write("src/high/c.cpp", "#include \"low/b.h\"\n#include \"high/side/d.h\"\n");
  write("src/high/side/d.h", "#include \"base/a.h\"\n  #  include \"low/b.h\"\n");
  write("src/low/e.cpp", "// low\n#include \"high/c.h\"\n");
  write("src/top.cpp", "#include \"high/c.h\"\n#include \"nowhere/x.h\"\n");
  write("src/stray.cpp", "\n");

  EXPECT_EQ(layering_problems(root / "src", root / "layers.txt"),
            (std::vector<std::string>{
                "wrong uses later, which is not below it",
                "high/c.cpp:2: includes high/side/d.h: high may not use side",
                "high/side/d.h:2: includes low/b.h: side may not use low",
                "low/e.cpp:2: includes high/c.h: low may not use high",
                "stray.cpp: in no layer",
                "top.cpp:2: includes nowhere/x.h, which is in no layer",
            }));
  fs::remove_all(root);
}

}  // namespace
