// The minisign verifier against keys and signatures made by the minisign program.
#include <gtest/gtest.h>

#include "shell/minisign.h"
#include "support/minisign_fixture.h"
#include "support/temp_dir.h"

namespace kelvo::shell::minisign {
namespace {

using testing::MinisignKey;
using testing::TempDir;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Replaces the signature file's trusted comment, keeping its signatures.
std::string with_comment(const std::string& signature, std::string_view comment) {
  const auto start = signature.find("\ntrusted comment: ") + 18;
  const auto end = signature.find('\n', start);
  return signature.substr(0, start) + std::string(comment) + signature.substr(end);
}

TEST(Minisign, AcceptsBothAlgorithmsAndRefusesEveryChange) {
  TempDir dir;
  const MinisignKey key(dir.path(), "release");
  const MinisignKey other(dir.path(), "other");
  const std::string message = "the program's bytes\x01\x02";
  testing::write_file(dir / "package", message);
  const auto public_key = parse_public_key(key.public_key_file());
  ASSERT_TRUE(public_key) << public_key.error();

  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const std::string signature = key.sign(dir / "package", "timestamp:1\tversion:0.3.0", legacy);
    auto ok = verify(*public_key, signature, bytes_of(message));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, "timestamp:1\tversion:0.3.0");

    std::string tampered = message;
    tampered[3] ^= 0x01;
    auto changed = verify(*public_key, signature, bytes_of(tampered));
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "The update's signature is not valid.");

    auto forged = verify(*public_key, with_comment(signature, "timestamp:1\tversion:9.9.9"),
                         bytes_of(message));
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error(), "The update signature's trusted comment is not valid.");

    auto foreign = verify(*public_key, other.sign(dir / "package", "version:0.3.0", legacy),
                          bytes_of(message));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), "The update was signed with a different key.");
  }
}

TEST(Minisign, RefusesWhatIsNotAKeyOrASignature) {
  TempDir dir;
  const MinisignKey key(dir.path(), "release");
  const auto public_key = parse_public_key(key.public_key_file());
  ASSERT_TRUE(public_key);
  std::string key_line = key.public_key_file();
  key_line = key_line.substr(key_line.find('\n') + 1);
  EXPECT_TRUE(parse_public_key(key_line));  // the comment line is optional
  for (const std::string bad :
       {"", "untrusted comment: x\nnot base64!\n", "untrusted comment: x\nRWQ=\n"})
    EXPECT_FALSE(parse_public_key(bad)) << bad;

  testing::write_file(dir / "f", "x");
  const std::string good = key.sign(dir / "f", "c");
  for (const std::string& bad : {std::string(), good.substr(0, good.find("\ntrusted")),
                                 with_comment(good, "c").replace(0, 9, "comment: ")}) {
    auto result = verify(*public_key, bad, bytes_of("x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The update signature is not in minisign's format.");
  }
}

}  // namespace
}  // namespace kelvo::shell::minisign
