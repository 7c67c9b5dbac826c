// kelvo_embed_assets FOLDER OUTPUT.cpp FUNCTION [--no-policy-meta]
// Writes the asset table of FOLDER as C++ source.
#include <cstdio>
#include <fstream>
#include <string>

#include "context/embed/asset_source.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--no-policy-meta")) {
    std::fputs("usage: kelvo_embed_assets FOLDER OUTPUT.cpp FUNCTION [--no-policy-meta]\n", stderr);
    return 2;
  }
  kelvo::context::embed::SourceOptions options{argv[3], argc != 5};
  auto source = kelvo::context::embed::asset_table_source(argv[1], options);
  if (!source) {
    std::fprintf(stderr, "kelvo_embed_assets: %s\n", source.error().c_str());
    return 1;
  }
  const std::string tmp = std::string(argv[2]) + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out << *source;
  out.close();
  if (!out || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "kelvo_embed_assets: couldn't write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
