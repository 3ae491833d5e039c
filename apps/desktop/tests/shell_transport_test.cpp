/*
 * Checks the step between a web request and the command dispatcher in both directions: a path and
 * a body become a command name and a payload, and a dispatcher's answer becomes a status, a media
 * type and a body. The tests call the transport functions directly, without a window, and share no
 * state. Where a table drives a test, each row is checked on its own.
 */
#include <gtest/gtest.h>

#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/transport.hpp>

namespace transport = brenvolta_desktop_lib::transport;
namespace dispatch = brenvolta_desktop_lib::dispatch;

TEST(TransportTest, CommandNameComesFromTheIpcPath) {
  // Percent escapes are decoded, so %5F gives an underscore and %2F a slash inside the name. The
  // prefix is matched by case; an empty name or a broken escape (%zz, %4, a lone %) gives no
  // command instead of a partial one.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/ipc/app_status", "app_status"},
      {"/ipc/list%5Fcustomers", "list_customers"},
      {"/ipc/a%2Fb", "a/b"},
      {"/ipc/", std::nullopt},
      {"/ipc", std::nullopt},
      {"/index.html", std::nullopt},
      {"/IPC/app_status", std::nullopt},
      {"/ipc/bad%zz", std::nullopt},
      {"/ipc/cut%4", std::nullopt},
      {"/ipc/cut%", std::nullopt},
  };
  for (const auto& [path, command] : cases) EXPECT_EQ(transport::command_of(path), command) << path;
}

TEST(TransportTest, JsonBodiesAreParsedAndOtherBodiesStayRaw) {
  const auto object = transport::payload_of(R"({"opId":"x","n":1})", "application/json");
  // A failed ASSERT leaves the test before an expected without a value is dereferenced.
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(std::get<nlohmann::json>(*object), nlohmann::json({{"opId", "x"}, {"n", 1}}));

  // A missing type counts as JSON, and so do a type with parameters, one in another case with
  // blanks around it, and a +json suffix.
  for (std::optional<std::string_view> type :
       {std::optional<std::string_view>{},
        std::optional<std::string_view>{"application/json; charset=UTF-8"},
        std::optional<std::string_view>{" Application/JSON "},
        std::optional<std::string_view>{"application/problem+json"}}) {
    const auto parsed = transport::payload_of("[1]", type);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(std::get<nlohmann::json>(*parsed), nlohmann::json::array({1}));
  }

  // A body of white space alone is a null payload, not a parse error.
  const auto empty = transport::payload_of(" \n", "application/json");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(std::get<nlohmann::json>(*empty).is_null());

  EXPECT_FALSE(transport::payload_of("{\"open\":", "application/json").has_value());
  // One complete value followed by another is refused too.
  EXPECT_FALSE(transport::payload_of("{}{}", "application/json").has_value());

  // The explicit length 5 keeps the final zero byte, where a view made from the bare literal would
  // end.
  const auto raw = transport::payload_of(std::string_view("\x89PNG\0", 5), "image/png");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(std::get<dispatch::RawBody>(*raw).bytes, std::string("\x89PNG\0", 5));
}

TEST(TransportTest, BodiesNestedTooDeepAreRefusedBeforeParsing) {
  // With {"a": as the opening, the innermost object has no value, so that text is not valid JSON;
  // the refusal must still name its depth.
  const auto deep = [](std::size_t levels, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
  };
  // The column is that of the opening that goes one level too far, level 161. {"input": takes 9
  // columns and one level, so the 160th bracket after it stands at 169; 160 openings of 5
  // characters fill 800 columns, so the next brace stands at 801.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {deep(transport::kMaxRequestNesting, "[", "]"), std::nullopt},
      {"{\"a\":" + deep(transport::kMaxRequestNesting - 1, "[", "]") + "}", std::nullopt},
      {deep(transport::kMaxRequestNesting + 1, "[", "]"),
       "recursion limit exceeded at line 1 column 161"},
      {"{\"input\":" + deep(131'000, "[", "]") + "}",
       "recursion limit exceeded at line 1 column 169"},
      {deep(100'000, "{\"a\":", "}"), "recursion limit exceeded at line 1 column 801"},
  };
  for (const auto& [body, refusal] : cases) {
    const auto payload = transport::payload_of(body, "application/json");
    EXPECT_EQ(transport::too_deep(body), refusal) << body.substr(0, 40);
    if (refusal) {
      ASSERT_FALSE(payload.has_value());
      // The caller gets the same text from payload_of() as from too_deep().
      EXPECT_EQ(payload.error(), *refusal);
    } else {
      EXPECT_TRUE(payload.has_value()) << body.substr(0, 40);
    }
  }
}

TEST(TransportTest, AnswersMapToStatusMediaTypeAndBody) {
  // The table takes the expected body from Answer::error() itself, so it pins the status, the
  // media type and an unchanged body, not the error's JSON text.
  const auto error = brenvolta_desktop_lib::CommandError::make("rule", "workspace_not_initialized",
                                                               "workspace not initialized");
  const std::pair<dispatch::Answer, transport::HttpAnswer> cases[] = {
      {dispatch::Answer::json(R"({"a":1})"), {200, "application/json", R"({"a":1})"}},
      {dispatch::Answer::null(), {200, "application/json", "null"}},
      {dispatch::Answer::bytes(std::string("\xff\xd8\0", 3), "image/jpeg"),
       {200, "image/jpeg", std::string("\xff\xd8\0", 3)}},
      {dispatch::Answer::error(error),
       {400, "application/json", dispatch::Answer::error(error).body}},
      {dispatch::Answer::rejected("Command nope not found"),
       {400, "text/plain; charset=utf-8", "Command nope not found"}},
  };
  for (const auto& [answer, expected] : cases) EXPECT_EQ(transport::http_answer(answer), expected);
}

TEST(TransportTest, RefusalsArePlainText) {
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(transport::not_allowed("app_status"),
            (transport::HttpAnswer{403, "text/plain; charset=utf-8",
                                   "Command app_status not allowed by ACL"}));
  EXPECT_EQ(transport::method_not_allowed().status, 405);
}
