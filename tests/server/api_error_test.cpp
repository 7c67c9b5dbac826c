#include <gtest/gtest.h>

#include "server/api/api_client.h"
#include "server/api/api_error.h"

namespace kelvo::server {
namespace {

TEST(JoinUrl, JoinsWithExactlyOneSlash) {
  const struct {
    const char* base;
    const char* path;
    const char* joined;
  } cases[] = {
      {"https://a.example", "chat", "https://a.example/chat"},
      {"https://a.example///", "///chat", "https://a.example/chat"},
      {"https://a.example/", "/desktop/tasks?device_key=k&wait=20",
       "https://a.example/desktop/tasks?device_key=k&wait=20"},
      {"http://localhost:8000/base/", "x/", "http://localhost:8000/base/x/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_url(c.base, c.path), c.joined) << c.base << " + " << c.path;
}

TEST(ServerErrorText, FollowsTheServersTextOrTheFixedOnes) {
  const std::string fixed_detail =
      "Kelvo couldn't accept this request. Check the entered details and make sure your desktop "
      "app is up to date.";
  const struct {
    std::uint16_t status;
    std::string body;
    std::string message;
  } cases[] = {
      {400, R"({"detail":[{"loc":["body"]}]})", fixed_detail},
      {400, R"({"detail":5,"error":"bad thing"})", "bad thing"},
      {400, R"({"detail":"  spaced  "})", "  spaced  "},
      {400, R"({"detail":""})", ""},
      {400, R"({"detail":"d","error":"e"})", "d"},
      {502, "", "Kelvo returned an error (502)."},
      {502, " \n\t ", "Kelvo returned an error (502)."},
      {502, std::string(301, 'x'), "Kelvo returned an error (502)."},
      {502, "  " + std::string(300, 'x') + "\n", std::string(300, 'x')},
      {404, R"( {"other":1} )", R"({"other":1})"},
      {500, R"(["detail"])", R"(["detail"])"},
      {503, "\xEF\xBB\xBF{\"detail\":\"x\"}", "\xEF\xBB\xBF{\"detail\":\"x\"}"},  // BOM: not JSON
  };
  for (const auto& c : cases) EXPECT_EQ(server_error_text(c.status, c.body), c.message) << c.body;
}

TEST(UserMessage, ShowsOnlyTheUsersText) {
  EXPECT_EQ(user_message(ApiError::session_expired()),
            "Your Kelvo session has ended. Please sign in again.");
  EXPECT_EQ(user_message(ApiError::refusal("Nope.", 400)), "Nope.");
  EXPECT_EQ(user_message(ApiError::network("curl: secret detail")),
            "Can't reach Kelvo. Check your connection and try again.");
}

TEST(SignInError, TurnsOnlyAnEndedSessionIntoTheWrongPasswordText) {
  EXPECT_EQ(sign_in_error(ApiError::session_expired()),
            ApiError::refusal("That email or password is incorrect.", 401));
  EXPECT_EQ(sign_in_error(ApiError::refusal("x", 500)), ApiError::refusal("x", 500));
  EXPECT_EQ(sign_in_error(ApiError::network("d")), ApiError::network("d"));
}

}  // namespace
}  // namespace kelvo::server
