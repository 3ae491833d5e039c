/*
 * Pins down how record metadata is stamped, written to JSON and read back, using a small Sample
 * record in place of a real entity. The JSON layer reaches Sample through its to_json and
 * read_json functions, which hand the metadata part to the record helpers. One group of tests
 * follows a record through creation, change, archiving and restoring; the others compare exact
 * text and exact error messages, so a changed wording or key order fails them.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/json.hpp>
#include <brenvolta_core/record.hpp>
#include <string>

namespace brenvolta_core {
namespace {

// A record shaped like every entity: own keys, then the flattened metadata.
struct Sample {
  CustomerId id;
  std::string name;
  RecordMeta meta;
};

// The order of these statements is the key order of the output, because ordered_json keeps
// insertion order. Writing the metadata last is what puts its keys after id and name.
void to_json(nlohmann::ordered_json& out, const Sample& s) {
  out["id"] = s.id;
  out["name"] = s.name;
  record::write_fields(out, s.meta);
}

// None of the calls on the reader is checked on its own; the outcome comes from finish, so its
// result has to be returned.
Result<void> read_json(const json::Node& in, Sample& s) {
  json::ObjectReader reader(in, "Sample");
  reader.required("id", s.id).flatten().required("name", s.name).flatten();
  record::add_fields(reader, s.meta);
  return reader.finish();
}

// Dereferences the parse result unchecked, so the text must be a valid timestamp.
Timestamp at(const char* text) {
  return *Timestamp::parse(text);
}

// Only time and actor vary between calls; organization and device are fixed, since the tests
// compare nothing that depends on them.
OperationContext context(const char* now, const char* actor) {
  return OperationContext{*OrganizationId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000001"),
                          *ActorId::parse(actor),
                          *DeviceId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000003"), at(now)};
}

constexpr const char* owner = "0190a2b4-c5d6-7e8f-9a0b-00000000000a";
constexpr const char* other = "0190a2b4-c5d6-7e8f-9a0b-00000000000b";

// Folds success and failure into one string, so a single comparison covers both. An error that
// isn't a serialization error falls back to its general message and still shows in the failure
// output.
std::string message(const Result<Sample>& r) {
  if (r) return "ok";
  const auto* s = r.error().get_if<Error::Serialization>();
  return s ? s->message : r.error().message();
}

// Versions run 1 for created, 2 for updated, 3 for archived, and 4 for both kept and restored,
// because those two branch from the same archived copy.
TEST(RecordMeta, StampsFromTheContext) {
  auto created = RecordMeta::created(context("2024-05-01T10:00:00Z", owner));
  EXPECT_EQ(created.version, 1u);
  EXPECT_EQ(created.created_at, created.updated_at);
  EXPECT_EQ(created.created_by, created.updated_by);
  EXPECT_EQ(created.created_by.to_string(), owner);
  EXPECT_FALSE(created.archived_at);

  // changed returns a new value and leaves its source alone, which is why created can still serve
  // as the reference below.
  auto updated = created.changed(context("2024-05-02T08:30:00Z", other));
  EXPECT_EQ(updated.version, 2u);
  EXPECT_EQ(updated.created_at, created.created_at);
  EXPECT_EQ(updated.created_by, created.created_by);
  EXPECT_EQ(updated.updated_at, at("2024-05-02T08:30:00Z"));
  EXPECT_EQ(updated.updated_by.to_string(), other);

  auto archived = updated.changed(context("2024-05-03T00:00:00Z", owner));
  // Archiving is a change followed by setting the date by hand; changed itself only carries the
  // existing date over.
  archived.archived_at = at("2024-05-03T00:00:00Z");
  auto kept = archived.changed(context("2024-05-04T00:00:00Z", owner));
  EXPECT_EQ(kept.archived_at, archived.archived_at);  // an ordinary update keeps it
  auto restored = archived.changed(context("2024-05-05T00:00:00Z", owner));
  // The date must be cleared after changed, which would otherwise hand on the one from archived.
  restored.archived_at.reset();
  Sample s{*CustomerId::parse("0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b"), "x", restored};
  auto text = *json::to_text(s);
  EXPECT_NE(text.find(R"("version":4,)"), std::string::npos);
  EXPECT_NE(text.find(R"("archived_at":null})"), std::string::npos);
}

TEST(RecordMeta, WritesSixKeysAfterTheRecordsOwn) {
  Sample s{*CustomerId::parse("0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b"), "Anna",
           RecordMeta::created(context("2024-05-01T10:00:00Z", owner))};
  EXPECT_EQ(*json::to_text(s),
            R"({"id":"0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b","name":"Anna","version":1,)"
            R"("created_at":"2024-05-01T10:00:00.000Z","updated_at":"2024-05-01T10:00:00.000Z",)"
            R"("created_by":"0190a2b4-c5d6-7e8f-9a0b-00000000000a",)"
            R"("updated_by":"0190a2b4-c5d6-7e8f-9a0b-00000000000a","archived_at":null})");
  // Midnight at +02:00 is 22:00 UTC on 31 May, so losing the offset on the way out or back would
  // break the comparison below.
  s.meta.archived_at = at("2024-06-01T00:00:00+02:00");
  auto back = json::read_text<Sample>(*json::to_text(s));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->meta, s.meta);
  EXPECT_EQ(back->name, "Anna");
  EXPECT_EQ(back->id, s.id);
}

TEST(RecordMeta, ReadingRules) {
  const std::string id = R"("id":"0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b","name":"n")";
  const std::string times =
      R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z")";
  // The first literal is wrapped in std::string because two character pointers can't be joined
  // with +.
  const std::string actors =
      std::string(R"("created_by":")") + owner + R"(","updated_by":")" + owner + R"(")";
  // Left without its closing brace so that cases can append further keys before closing the
  // object.
  const std::string full = "{" + id + R"(,"version":3,)" + times + "," + actors;

  auto active = json::read_text<Sample>(full + "}");
  ASSERT_TRUE(active) << message(active);
  EXPECT_FALSE(active->meta.archived_at);
  EXPECT_EQ(active->meta.version, 3u);
  EXPECT_EQ(message(json::read_text<Sample>(full + R"(,"archived_at":null})")), "ok");

  // Missing keys: the first of the list is named.
  auto without = "{" + id + "," + times + R"(,"created_by":")" + owner + R"("})";
  // Both version and updated_by are absent, and only version, the earlier one, is named. Read from
  // a parsed value, the message has no position; read from text, it gains one.
  EXPECT_EQ(message(json::read_value<Sample>(nlohmann::json::parse(without))),
            "missing field `version`");
  // rfind with start 0 can match only at the beginning, so a result of 0 means "starts with" and
  // leaves the exact column open.
  EXPECT_EQ(message(json::read_text<Sample>(without)).rfind("missing field `version` at line 1", 0),
            0u);
  // A repeated key in text.
  EXPECT_EQ(message(json::read_text<Sample>(full + R"(,"version":4})"))
                .rfind("duplicate field `version` at line 1 column ", 0),
            0u);
  // Wrong values.
  std::string negative = "{" + id + R"(,"version":-1,)" + times + "," + actors + "}";
  EXPECT_EQ(message(json::read_value<Sample>(nlohmann::json::parse(negative))),
            "invalid value: integer `-1`, expected u64");
  std::string bad_actor =
      "{" + id + R"(,"version":1,)" + times + R"(,"created_by":"nobody","updated_by":"nobody"})";
  EXPECT_EQ(message(json::read_value<Sample>(nlohmann::json::parse(bad_actor)))
                .rfind("UUID parsing failed: ", 0),
            0u);
  std::string bad_time =
      "{" + id + R"(,"version":1,"created_at":5,"updated_at":"x",)" + actors + "}";
  // Both times are bad, but the message is about created_at: reading stops at the first wrong
  // value.
  EXPECT_EQ(message(json::read_value<Sample>(nlohmann::json::parse(bad_time))),
            "invalid type: integer `5`, expected a string");
  // Records with metadata have no array form.
  EXPECT_EQ(message(json::read_value<Sample>(nlohmann::json::array())),
            "invalid type: sequence, expected struct Sample");
}

TEST(RecordMeta, ValueTypesReportTheirPositionInText) {
  auto id = json::read_text<CustomerId>("\n  \"nope\"");
  ASSERT_FALSE(id);
  auto text = id.error().get_if<Error::Serialization>()->message;
  EXPECT_EQ(text.rfind("UUID parsing failed: ", 0), 0u);
  EXPECT_NE(text.find(" at line 2 column 8"), std::string::npos) << text;
  // A sequence is refused at its opening bracket, hence column 0, before the element inside
  // matters.
  auto time = json::read_text<Timestamp>("[1]");
  ASSERT_FALSE(time);
  EXPECT_EQ(time.error().get_if<Error::Serialization>()->message,
            "invalid type: sequence, expected a string at line 1 column 0");
}

}  // namespace
}  // namespace brenvolta_core
