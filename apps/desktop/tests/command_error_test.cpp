/*
 * Pins down how errors of the core turn into the command errors that callers receive, and how
 * those read as JSON text. Rows of core errors go through CommandError::from and are compared by
 * kind, code, message and fields. Two further tests compare the JSON text byte for byte, once
 * against literals and once between the two ways of producing it. The identifier test covers the
 * error for a malformed id. The last test runs the conversions in a child process and reads the
 * log file back, because a conversion may also write a log line.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/json_write.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/error.hpp>
#include <string>
#include <vector>

#include "temp_dir.hpp"

using brenvolta_core::Error;
using brenvolta_core::ValidationErrors;
using brenvolta_desktop_lib::CommandError;
namespace commands = brenvolta_desktop_lib::commands;

namespace {

// Compact text of the error's tree. Comparing text and not trees makes the order of the members
// and the escaping part of the expectation.
std::string dump(const CommandError& error) {
  return brenvolta_desktop_lib::error::to_json_value(error).dump();
}

}  // namespace

TEST(CommandErrorFrom, MapsEveryCoreCase) {
  // One row holds a core error and the three texts it must become. Validation errors have no row,
  // since the loop expects empty fields; the next test covers them.
  struct Case {
    Error error;
    std::string kind;
    std::string code;
    std::string message;
  };
  // The code comes from different places. For not_found and conflict it is the kind of record
  // ("customer", "job"), for a plain rule it is the rule's own name, and for the database, backup
  // and internal kinds it is a fixed word. The message keeps the core's full text in each row,
  // internal errors included.
  const Case cases[] = {
      {Error::not_found("customer", "c-1"), "not_found", "customer", "customer c-1 not found"},
      {Error::conflict("job", "j-1", 2, 3), "conflict", "job",
       "job j-1 was modified concurrently (expected version 2, current version 3)"},
      {Error::invalid_transition("anfrage", "bezahlt"), "rule", "invalid_transition",
       "job status transition anfrage -> bezahlt is not allowed"},
      {Error::rule("workspace_not_initialized"), "rule", "workspace_not_initialized",
       "business rule violated: workspace_not_initialized"},
      {Error::idempotency_mismatch("op-1"), "rule", "idempotency_mismatch",
       "operation op-1 was already applied with a different request"},
      {Error::incompatible_database("too new"), "database", "incompatible_database",
       "incompatible database: too new"},
      {Error::integrity("page 3"), "database", "corrupt_database",
       "database integrity check failed: page 3"},
      {Error::backup("restore was interrupted"), "backup", "backup_failed",
       "backup error: restore was interrupted"},
      {Error::storage("disk I/O error"), "internal", "internal", "storage error: disk I/O error"},
      {Error::serialization("bad json"), "internal", "internal", "serialization error: bad json"},
  };
  for (const auto& c : cases) {
    // The message differs from row to row, so it is enough to tell which one failed.
    SCOPED_TRACE(c.message);
    const CommandError e = CommandError::from(c.error);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_TRUE(e.fields.empty());
  }
}

TEST(CommandErrorFrom, ValidationKeepsFieldErrorsInOrder) {
  ValidationErrors errors;
  // "last_name" goes in before "email", against the alphabet, so a conversion that sorted the
  // fields would fail below.
  errors.add("last_name", "required");
  errors.add("email", "invalid");
  const CommandError e = CommandError::from(Error::validation(errors));
  EXPECT_EQ(e.kind, "validation");
  EXPECT_EQ(e.code, "validation_failed");
  EXPECT_EQ(e.message, "validation failed: last_name: required, email: invalid");
  // Inside each object the members stand in name order ("code" before "field"), while the array
  // keeps the order of the add calls.
  EXPECT_EQ(dump(e),
            R"({"code":"validation_failed","fields":[{"code":"required","field":"last_name"},)"
            R"({"code":"invalid","field":"email"}],"kind":"validation",)"
            R"("message":"validation failed: last_name: required, email: invalid"})");
}

TEST(CommandErrorJson, AlwaysHasFourMembersInNameOrder) {
  // An error without field errors still carries "fields" as an empty array, so a reader can loop
  // over it without testing for its presence.
  EXPECT_EQ(dump(CommandError::make("unavailable", "database_unavailable", "database is not open")),
            R"({"code":"database_unavailable","fields":[],"kind":"unavailable",)"
            R"("message":"database is not open"})");
}

// The text writer gives the bytes the tree's dump gives, field limits and
// escaped texts included.
TEST(CommandErrorJson, WrittenTextIsTheTreesText) {
  ValidationErrors errors;
  errors.add("last_name", "required");
  // This entry carries a limit, 2000, besides its field name, which the plain "required" entry
  // does not have.
  errors.add_too_long("notes", 2000);
  // The last case puts a quote, a backslash, a line break, a non-ASCII letter and a control
  // character into one message, the places where two writers are most likely to escape
  // differently.
  const CommandError cases[] = {
      CommandError::make("unavailable", "database_unavailable", "database is not open"),
      CommandError::from(Error::validation(errors)),
      CommandError::make("internal", "internal", "storage error: \"a\\b\"\n\u00e4\x01"),
  };
  for (const auto& error : cases) {
    SCOPED_TRACE(error.message);
    const auto written = brenvolta_core::json::written_text(error);
    // Stops here on failure, because the next step dereferences the result.
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written,
              *brenvolta_core::json::dump(brenvolta_desktop_lib::error::to_json_value(error)));
  }
}

TEST(CommandIds, ParseOrAnswerInvalidId) {
  const auto good = commands::op("0190a0b2-0c3d-7e4f-8a9b-0c1d2e3f4a5b");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->to_string(), "0190a0b2-0c3d-7e4f-8a9b-0c1d2e3f4a5b");

  // The last text is the well-formed id from above with a blank in front: parsing does not trim,
  // so it must fail like the others.
  for (const std::string text : {"abc", "", "42", " 0190a0b2-0c3d-7e4f-8a9b-0c1d2e3f4a5b"}) {
    SCOPED_TRACE(text);
    const auto bad = commands::parse_id<brenvolta_core::JobId>(text);
    ASSERT_FALSE(bad.has_value());
    // Compares whole errors, so the fields count too. The refused text is repeated unchanged at
    // the end of the message, as in "invalid id abc".
    EXPECT_EQ(bad.error(), CommandError::make("validation", "invalid_id", "invalid id " + text));
  }
}

// The log folder is process-wide state: set it in a child process.
TEST(CommandErrorFromDeathTest, LogsOnlyTheLastFiveCases) {
  // Created before the child starts, so the parent knows the path and can read the log once the
  // child has ended.
  TempDir dir;
  EXPECT_EXIT(
      {
        brenvolta_desktop_lib::diagnostics::init(dir.path());
        ValidationErrors errors;
        errors.add("name", "required");
        (void)CommandError::from(Error::validation(errors));
        (void)CommandError::from(Error::not_found("customer", "c-1"));
        (void)CommandError::from(Error::conflict("job", "j-1", 1, 2));
        (void)CommandError::from(Error::invalid_transition("a", "b"));
        (void)CommandError::from(Error::rule("r"));
        (void)CommandError::from(Error::idempotency_mismatch("o"));
        (void)CommandError::from(Error::incompatible_database("one"));
        (void)CommandError::from(Error::integrity("two"));
        (void)CommandError::from(Error::backup("three"));
        (void)CommandError::from(Error::storage("disk\nfull"));
        (void)CommandError::from(Error::serialization("five"));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string log = read_file(dir.file("kestrulan.log"));
  std::vector<std::string> messages;
  std::size_t at = 0;
  // Cuts the log into messages. Each entry has to end with a line break, which is where the search
  // for the next one starts.
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    // The time takes 20 characters and the blank one. For a line starting at 0 whose break is at
    // 60, this takes the 39 characters from position 21 on.
    messages.push_back(log.substr(at + 21, end - at - 21));  // after time and blank
    at = end + 1;
  }
  // The child converts eleven errors and the first six must leave no line. "disk\nfull" is logged
  // as "disk full", so one error stays one line. Comparing the full list also checks the order.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "ERROR incompatible database: one",
                          "ERROR database integrity check failed: two",
                          "ERROR backup error: three",
                          "ERROR storage error: disk full",
                          "ERROR serialization error: five",
                      }));
}
