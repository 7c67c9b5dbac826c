#pragma once
// Where the program keeps its files: the application data folder and the log folder.
#include <expected>
#include <filesystem>
#include <string>

namespace kelvo::platform {

class Folders {
 public:
  virtual ~Folders() = default;
  // The application data folder (state.json, reset.pending, vosk, meetings).
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
  // The folder of kelvo.log and kelvo.log.1.
  virtual std::expected<std::filesystem::path, std::string> log_dir() = 0;
};

}  // namespace kelvo::platform
