#pragma once
// Turns a folder of built pages into the C++ source of an asset table: every regular file,
// Brotli-compressed, under its path relative to the folder, with its MIME type. HTML pages get
// the content-security policy as their first <meta> unless they carry one already.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::context::embed {

struct SourceOptions {
  std::string function_name;  // e.g. "embedded_pages": `const AssetTable& NAME()`
  bool policy_meta = true;
};

// The policy <meta> placed right after the opening <head> tag; an error when there is none.
std::expected<std::string, std::string> with_policy_meta(std::string_view html);

std::expected<std::string, std::string> asset_table_source(const std::filesystem::path& folder,
                                                           const SourceOptions& options);

}  // namespace kelvo::context::embed
