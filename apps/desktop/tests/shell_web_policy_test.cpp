/*
 * Checks which addresses the window may show, which links may leave it, which pages the transport
 * answers and which language tags are taken, then how the application context is parsed,
 * configured and built. The policy checks are plain calls with text in and a yes or no out. The
 * context tests go from the version parser through the built configuration to the thread that runs
 * the build, whose errors come back as a failure code and a detail text.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/shell/web_policy.hpp>
#include <stdexcept>
#include <thread>

namespace policy = brenvolta_desktop_lib::web_policy;
namespace context = brenvolta_desktop_lib::app_context;
namespace frontend = brenvolta_desktop_lib::frontend;

TEST(WebPolicyTest, OnlyTheApplicationsOwnOriginIsShown) {
  // After the host only the end, a slash or a question mark may follow in these rows. A longer
  // host that merely begins with localhost, a port or a user part makes it another origin, so a
  // bare prefix comparison would let wrong rows through.
  const std::pair<std::string_view, bool> cases[] = {
      {"kestrulan://localhost/index.html", true},
      {"kestrulan://localhost/index.html#/kunden", true},
      {"kestrulan://localhost", true},
      {"kestrulan://localhost/", true},
      {"kestrulan://localhost?x", true},
      {"kestrulan://localhost.example.com/index.html", false},
      {"kestrulan://localhost:8080/index.html", false},
      {"kestrulan://other/index.html", false},
      {"kestrulan://user@localhost/", false},
      {"https://localhost/index.html", false},
      {"https://example.com/", false},
      {"file:///home/werkstatt/Bild.jpg", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"", false},
  };
  for (const auto& [uri, own] : cases) EXPECT_EQ(policy::is_own_address(uri), own) << uri;
}

TEST(WebPolicyTest, NewWindowLinksGoToTheOpenerOnlyForWebAndMail) {
  // The scheme is compared without regard to case and up to its colon, so HTTPS passes and httpsx
  // does not. The application's own address is refused here as well, as is a path without a
  // scheme.
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com/a", true},
      {"HTTPS://example.com/a", true},
      {"http://example.com", true},
      {"mailto:info@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"kestrulan://localhost/index.html", false},
      {"smb://server/share", false},
      {"/usr/bin/xterm", false},
      {"httpsx://example.com", false},
      {"", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(policy::opener_may_open(uri), allowed) << uri;
}

TEST(WebPolicyTest, TransportAnswersOnlyTheOwnPageInTheMainWindow) {
  constexpr std::string_view page = "kestrulan://localhost/index.html#/";
  // Without an origin the page's address decides alone; an origin that is given must match as
  // well.
  EXPECT_TRUE(policy::transport_allowed(true, page, std::nullopt));
  EXPECT_TRUE(policy::transport_allowed(true, page, "kestrulan://localhost"));
  EXPECT_FALSE(policy::transport_allowed(false, page, "kestrulan://localhost"));
  EXPECT_FALSE(policy::transport_allowed(true, "https://example.com/", std::nullopt));
  EXPECT_FALSE(policy::transport_allowed(true, "", std::nullopt));
  // This origin is the four-letter text that browsers send for an opaque origin, not a missing
  // one, so it is refused.
  EXPECT_FALSE(policy::transport_allowed(true, page, "null"));
  EXPECT_FALSE(policy::transport_allowed(true, page, "https://example.com"));
}

TEST(WebPolicyTest, OnlyALanguageAndRegionBecomeTheViewsLanguage) {
  // The accepted rows have two or three small letters, alone or followed by a hyphen and two
  // capitals. The whole text must fit: a dangling hyphen, a further part or a header-like list
  // with weights fails.
  const std::pair<std::string_view, bool> cases[] = {
      {"de-DE", true},   {"en-GB", true},   {"hr", true},       {"fil-PH", true},
      {"", false},       {"d", false},      {"DE-de", false},   {"de-", false},
      {"de_DE", false},  {"de-DEU", false}, {"de-DE-x", false}, {"de-DE;q=1", false},
      {"de, en", false},
  };
  for (const auto& [tag, allowed] : cases) EXPECT_EQ(policy::is_language_tag(tag), allowed) << tag;
}

TEST(AppContextTest, VersionsAreSemantic) {
  EXPECT_EQ(context::parse_version("0.4.0"), (context::SemanticVersion{0, 4, 0, "", ""}));
  // The hyphen starts the pre-release part and the plus sign the build part; neither sign is kept
  // in the fields.
  EXPECT_EQ(context::parse_version("12.0.3-rc.1+build.7"),
            (context::SemanticVersion{12, 0, 3, "rc.1", "build.7"}));
  // Refused are missing or surplus numbers, a leading zero, an empty part after the hyphen or plus
  // sign, an empty identifier between dots, and anything before the first number.
  for (std::string_view bad : {"", "0.4", "0.4.0.1", "01.4.0", "0.4.x", "0.4.0-", "0.4.0+",
                               "0.4.0-a..b", "v0.4.0", "0.-4.0", " 0.4.0"}) {
    EXPECT_FALSE(context::parse_version(bad).has_value()) << bad;
  }
}

TEST(AppContextTest, MainWindowOfTheConfiguration) {
  const frontend::FileTable files;
  const auto built = context::build(files);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->product_name, "Kestrulan");
  EXPECT_EQ(built->version, (context::SemanticVersion{0, 4, 0, "", ""}));
  // The context points at the caller's table instead of holding a copy, so the table must outlive
  // it; here it is declared first and therefore destroyed last.
  EXPECT_EQ(built->files, &files);
  const auto& window = built->main_window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Kestrulan");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1320, 860));
  EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(1024, 680));
  EXPECT_TRUE(window.resizable);
#ifdef NDEBUG
  // Checked only where NDEBUG is defined; other builds may have the tools on or off without
  // failing here.
  EXPECT_FALSE(window.developer_tools);
#endif
  EXPECT_EQ(context::page_address(window), "kestrulan://localhost/index.html");
}

TEST(AppContextTest, ContextIsBuiltOnItsOwnThreadWithAnEightMebibyteStack) {
  const auto caller = std::this_thread::get_id();
  std::thread::id builder;
  std::size_t stack = 0;
  std::string detail;
  const frontend::FileTable files;
  const auto built = context::build_on_own_thread(
      [&] {
        // These locals are written on the building thread and read by the test after the call has
        // returned with the build's result.
        builder = std::this_thread::get_id();
        pthread_attr_t attributes;
        // Reads the attributes of the running thread, including its real stack size; it fills the
        // attribute object itself, which must be destroyed afterwards.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        return context::build(files);
      },
      &detail);
  ASSERT_TRUE(built.has_value());
  EXPECT_NE(builder, caller);
  // A lower bound, so a stack larger than the constant passes too.
  EXPECT_GE(stack, context::kContextStackSize);

  // A returned error and a thrown exception both give build_failed; only the detail tells them
  // apart. The same string serves all three calls, so each failure has to replace its text.
  const auto failed = context::build_on_own_thread(
      [] { return std::expected<context::AppContext, std::string>(std::unexpected("broken")); },
      &detail);
  EXPECT_EQ(failed, std::unexpected(context::ThreadFailure::build_failed));
  EXPECT_EQ(detail, "broken");

  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  const auto thrown = context::build_on_own_thread(
      []() -> std::expected<context::AppContext, std::string> {
        // An exception that left a thread's start function would end the whole process, so it has
        // to be caught on that thread and come back as a value.
        throw std::runtime_error("thrown while building");
      },
      &detail);
  EXPECT_EQ(thrown, std::unexpected(context::ThreadFailure::build_failed));
  EXPECT_EQ(detail, "thrown while building");
}
