/*
 * Pins the JSON reader and writer down to exact messages, positions and bytes. The records and
 * enums at the top supply read_json and to_json overloads, which the generic read and write
 * functions use. Many inputs are read twice: as text, where errors carry a line and column, and as
 * a parsed nlohmann value, which has lost positions, text order and repeated keys. The writing
 * tests compare declaration order with sorted order and check that invalid UTF-8 comes back as an
 * error, and the last one hashes a sorted text.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/json.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_core::json {
namespace {

// Records used to exercise the readers.
struct Part {
  std::string name;
  std::optional<std::string> note;
  std::uint32_t count = 0;
  bool flag = true;  // defaulted
};

// The order of the calls is part of the format: it gives the position of each field in the array
// form and decides which missing field is named first. With name, note, count, flag, the array
// ["a","n",3] fills the first three and leaves flag at true.
Result<void> read_json(const Node& in, Part& out) {
  return ObjectReader(in, "Part")
      .required("name", out.name)
      .optional("note", out.note)
      .required("count", out.count)
      .defaulted("flag", out.flag)
      .finish();
}

// Has no read_json of its own; Whole reads its fields straight from the outer object.
struct Stamp {
  std::uint64_t version = 0;
  std::optional<std::string> archived_at;
};

struct Whole {
  std::string id;
  Part part;
  Stamp stamp;
};

// Each flatten() opens a new group whose keys stand in the same JSON object. The groups are
// finished one after another, so errors of id come before those of the part fields, and these
// before those of the stamp fields.
Result<void> read_json(const Node& in, Whole& out) {
  return ObjectReader(in, "Whole")
      .required("id", out.id)
      .flatten()
      .required("name", out.part.name)
      .optional("note", out.part.note)
      .required("count", out.part.count)
      .defaulted("flag", out.part.flag)
      .flatten()
      .required("version", out.stamp.version)
      .optional("archived_at", out.stamp.archived_at)
      .finish();
}

struct Holder {
  Part part;
  std::vector<Part> parts;
};

// Both fields go through Part's read_json, so each Part may come in object or array form, alone or
// inside the list.
Result<void> read_json(const Node& in, Holder& out) {
  return ObjectReader(in, "Holder")
      .required("part", out.part)
      .defaulted("parts", out.parts)
      .finish();
}

enum class Color { red, green, blue };
constexpr Variant<Color> color_names[] = {
    {Color::red, "red"}, {Color::green, "green"}, {Color::blue, "blue"}};
Result<void> read_json(const Node& in, Color& out) {
  return read_enum(in, color_names, out);
}

// Two names are enough to change the message: they are joined with "or", while the three of Color
// are listed after "one of".
enum class Side { left, right };
constexpr Variant<Side> side_names[] = {{Side::left, "left"}, {Side::right, "right"}};
Result<void> read_json(const Node& in, Side& out) {
  return read_enum(in, side_names, out);
}

// Another kind of error becomes a text of its own, so the comparison fails with a readable
// difference instead of following a null pointer.
std::string serialization_message(const Error& error) {
  const auto* s = error.get_if<Error::Serialization>();
  return s ? s->message : "not a serialization error: " + error.message();
}

// The message of a failed read, or "ok".
template <typename T>
std::string text_error(std::string_view text) {
  auto r = read_text<T>(text);
  return r ? "ok" : serialization_message(r.error());
}

template <typename T>
std::string value_error(std::string_view text) {
  auto value = nlohmann::json::parse(text);  // a parsed value: last repeated key wins
  auto r = read_value<T>(value);
  return r ? "ok" : serialization_message(r.error());
}

// One input with its expected outcome on both ways of reading; "ok" stands for success. Two
// columns are needed because the messages differ by more than the position.
struct Case {
  const char* input;
  const char* text_message;   // when read from JSON text
  const char* value_message;  // when read from a parsed value
};

TEST(JsonSyntax, ErrorsNameTheReasonAndPosition) {
  // Columns count from 1 and start again after a newline. An unexpected character is reported
  // where it stands: in {"a":1 "b":2} the quote that opens "b" is column 8. Input that ends too
  // early is reported at the last byte read, so {"a":1 gives column 6 and empty input column 0.
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\"a\":x}", "expected value at line 1 column 6"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1"},
      {"[\n1,\n\n2 3]", "expected `,` or `]` at line 4 column 3"},
  };
  for (const auto& [input, message] : cases) {
    auto r = parse(input);
    ASSERT_FALSE(r) << input;
    // Checked before the next line follows the pointer from get_if, which is null for another kind
    // of error.
    ASSERT_TRUE(r.error().is<Error::Serialization>());
    EXPECT_EQ(r.error().get_if<Error::Serialization>()->message, message) << input;
  }
}

TEST(JsonSyntax, InvalidUtf8AndDeepNestingAreErrorsNotExceptions) {
  // Only the start of the message is compared, which leaves the column open.
  auto bad = parse("{\"a\":\"\xff\"}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().get_if<Error::Serialization>()->message.rfind(
                "invalid unicode code point at line 1 column ", 0),
            0u);

  // The reader accepts 127 open levels and stops at the bracket that opens the 128th, hence column
  // 128 although 200 are given. The matching 127 pairs below prove the other side of the limit.
  std::string deep(200, '[');
  auto nested = parse(deep);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().get_if<Error::Serialization>()->message,
            "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(parse(std::string(127, '[') + std::string(127, ']')));

  // This value is built in memory and never passes the text parser, so read_value has to refuse
  // the depth by itself. Each round wraps the value in one more array, 200 levels in all.
  nlohmann::json too_deep = nullptr;
  for (int i = 0; i < 200; ++i) too_deep = nlohmann::json::array({too_deep});
  EXPECT_FALSE(read_value<nlohmann::json>(too_deep));
}

TEST(JsonSyntax, NestingCheckRefusesWhatTheReaderRefusesWithItsMessage) {
  struct NestingCase {
    std::string text;
    std::size_t limit;
    const char* message;  // nullptr: accepted
  };
  const NestingCase cases[] = {
      {std::string(128, '['), 127, "recursion limit exceeded at line 1 column 128"},
      {std::string(127, '[') + std::string(127, ']'), 127, nullptr},
      {"{\"a\":\n [[{\"b\":[]}]]}", 3, "recursion limit exceeded at line 2 column 4"},
      {"[[],[],[[]]]", 3, nullptr},
      // Brackets inside strings, also after escaped quotes, do not count.
      {R"(["[[[[", "\"[[[[\\", {"k[[": "]]]]{{"}])", 2, nullptr},
      {std::string(1'000'000, '['), 160, "recursion limit exceeded at line 1 column 161"},
      {"not json at all ]]]] [", 1, nullptr},
  };
  for (const auto& c : cases) {
    const auto checked = check_nesting(c.text, c.limit);
    if (!c.message) {
      // Shows at most 40 characters, as one of the inputs is a million brackets long.
      EXPECT_TRUE(checked) << c.text.substr(0, 40);
      continue;
    }
    ASSERT_FALSE(checked) << c.text.substr(0, 40);
    EXPECT_EQ(checked.error().get_if<Error::Serialization>()->message, c.message);
  }
  // The reader and the check agree at the reader's own depth.
  EXPECT_EQ(parse(std::string(128, '[')).error().message(),
            check_nesting(std::string(128, '['), 127).error().message());
}

TEST(JsonSyntax, GenericValueKeepsTheLastRepeatedKeyAndSortsKeys) {
  // The second b replaces the first, so 2 is written. Sorting reaches into nested objects, while
  // the array keeps its order.
  auto value = parse(R"({"b":1,"a":{"z":null,"y":[1,-2,2.5,"x",true]},"b":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(*dump(*value), R"({"a":{"y":[1,-2,2.5,"x",true],"z":null},"b":2})");
}

TEST(JsonRead, UnexpectedValuesAreNamedLikeTheReaderNamesThem) {
  // A scalar is reported at its last byte, so " -5 " gives column 3 without the trailing space.
  // Arrays and objects are refused before their opening bracket is consumed, hence column 0.
  // Floating point numbers are named without an exponent and with a decimal point, so 1e20 is
  // spelled out and 1.0 keeps its .0 to differ from an integer.
  const Case cases[] = {
      {"null", "invalid type: null, expected a string at line 1 column 4",
       "invalid type: null, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string at line 1 column 4",
       "invalid type: boolean `true`, expected a string"},
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1",
       "invalid type: integer `5`, expected a string"},
      {" -5 ", "invalid type: integer `-5`, expected a string at line 1 column 3",
       "invalid type: integer `-5`, expected a string"},
      {"12.5", "invalid type: floating point `12.5`, expected a string at line 1 column 4",
       "invalid type: floating point `12.5`, expected a string"},
      {"1.0", "invalid type: floating point `1.0`, expected a string at line 1 column 3",
       "invalid type: floating point `1.0`, expected a string"},
      {"1e20",
       "invalid type: floating point `100000000000000000000.0`, expected a string at line 1 "
       "column 4",
       "invalid type: floating point `100000000000000000000.0`, expected a string"},
      {"1e-7", "invalid type: floating point `0.0000001`, expected a string at line 1 column 4",
       "invalid type: floating point `0.0000001`, expected a string"},
      {"[1]", "invalid type: sequence, expected a string at line 1 column 0",
       "invalid type: sequence, expected a string"},
      {"{}", "invalid type: map, expected a string at line 1 column 0",
       "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<std::string>(c.input), c.text_message) << c.input;
    EXPECT_EQ(value_error<std::string>(c.input), c.value_message) << c.input;
  }
  // The parsed string holds a real quote and a real newline; the message escapes them again.
  EXPECT_EQ(value_error<std::uint32_t>(R"("a\"b\n")"),
            R"(invalid type: string "a\"b\n", expected u32)");
  EXPECT_EQ(value_error<bool>("0"), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(value_error<std::vector<std::string>>("{}"), "invalid type: map, expected a sequence");
}

TEST(JsonRead, IntegersKeepToTheirRange) {
  // An integer outside the range is an "invalid value", while a number with a decimal point is an
  // "invalid type", even 5.0, which is whole. The refused numbers lie just past the limits:
  // 4294967296 is one more than the largest u32.
  EXPECT_EQ(value_error<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(value_error<std::uint32_t>("4294967296"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(value_error<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(value_error<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(value_error<std::uint64_t>("12.5"),
            "invalid type: floating point `12.5`, expected u64");
  EXPECT_EQ(value_error<std::uint64_t>("5.0"), "invalid type: floating point `5.0`, expected u64");
  // The limits themselves are still accepted, here up to the largest 64-bit values in both
  // directions.
  EXPECT_EQ(*read_text<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(*read_text<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*read_text<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(*read_value<std::int32_t>(nlohmann::json(-7)), -7);
}

TEST(JsonRecord, ObjectFormRules) {
  // The column tells when an error is noticed. A missing field shows only at the closing brace,
  // column 13 in {"note":null}; a repeated key shows at its own closing quote, column 28 in the
  // name example, before its value is read. In {"name":5,"count":"x"} the text reader meets name
  // first, but the parsed value holds count before name and so fails on count.
  const Case cases[] = {
      // Unknown keys are skipped whatever they hold; absent optional and default.
      {R"({"x":{"y":[1,{}]},"count":3,"name":"a"})", "ok", "ok"},
      // The first missing required field in declaration order, at the object's end.
      {R"({"note":null})", "missing field `name` at line 1 column 13", "missing field `name`"},
      {R"({"name":"a"})", "missing field `count` at line 1 column 12", "missing field `count`"},
      // A repeated key only counts in text, also when its first value was null.
      {R"({"name":"a","count":1,"name":"b"})", "duplicate field `name` at line 1 column 28", "ok"},
      {R"({"note":null,"note":"x","name":"a","count":1})",
       "duplicate field `note` at line 1 column 19", "ok"},
      // The first member that fails ends the reading: text order, or sorted keys.
      {R"({"name":5,"count":"x"})",
       "invalid type: integer `5`, expected a string at line 1 column 9",
       R"(invalid type: string "x", expected u32)"},
      // A failing member comes before a missing field.
      {R"({"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11",
       "invalid value: integer `-1`, expected u32"},
      // A required field takes no null; an optional one takes only its type.
      {R"({"name":null,"count":1})", "invalid type: null, expected a string at line 1 column 12",
       "invalid type: null, expected a string"},
      {R"({"name":"a","count":1,"note":7})",
       "invalid type: integer `7`, expected a string at line 1 column 30",
       "invalid type: integer `7`, expected a string"},
      {R"({"name":"a","count":1,"flag":null})",
       "invalid type: null, expected a boolean at line 1 column 33",
       "invalid type: null, expected a boolean"},
      // Keys are compared exactly.
      {R"({"Name":"a","count":1})", "missing field `name` at line 1 column 22",
       "missing field `name`"},
      // Neither an object nor an array.
      {"5", "invalid type: integer `5`, expected struct Part at line 1 column 1",
       "invalid type: integer `5`, expected struct Part"},
      {"null", "invalid type: null, expected struct Part at line 1 column 4",
       "invalid type: null, expected struct Part"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<Part>(c.input), c.text_message) << c.input;
    EXPECT_EQ(value_error<Part>(c.input), c.value_message) << c.input;
  }
  // A null note reads as absent, and flag keeps its default of true because its key is left out.
  auto part = read_text<Part>(R"({"count":3,"name":"a","note":null})");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->name, "a");
  EXPECT_EQ(part->count, 3u);
  EXPECT_FALSE(part->note);
  EXPECT_TRUE(part->flag);
}

TEST(JsonRecord, ArrayFormRules) {
  // Too few elements give the same message both ways, but too many do not. The text reader takes
  // four elements and then stumbles over the 9 at column 20, whereas the parsed value already
  // knows its length and reports 5.
  const Case cases[] = {
      {R"(["a",null,3,false])", "ok", "ok"},
      {R"(["a","n",3])", "ok", "ok"},  // a defaulted last field may be left out
      {R"(["a",null])",
       "invalid length 2, expected struct Part with 4 elements at line 1 column 10",
       "invalid length 2, expected struct Part with 4 elements"},
      {R"([])", "invalid length 0, expected struct Part with 4 elements at line 1 column 2",
       "invalid length 0, expected struct Part with 4 elements"},
      {R"(["a",null,3,false, 9])", "trailing characters at line 1 column 20",
       "invalid length 5, expected fewer elements in array"},
      {R"(["a",null,"3"])", R"(invalid type: string "3", expected u32 at line 1 column 13)",
       R"(invalid type: string "3", expected u32)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<Part>(c.input), c.text_message) << c.input;
    EXPECT_EQ(value_error<Part>(c.input), c.value_message) << c.input;
  }
  auto part = read_value<Part>(nlohmann::json::parse(R"(["a","n",3,false])"));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->note, "n");
  EXPECT_FALSE(part->flag);
}

TEST(JsonRecord, NestedRecordsAndLists) {
  // The column is the end of the inner object that lacks the field, here 20, not the end of the
  // outer one at 21.
  EXPECT_EQ(text_error<Holder>(R"({"part":{"name":"a"}})"),
            "missing field `count` at line 1 column 20");
  EXPECT_EQ(text_error<Holder>(R"({"part":null})"),
            "invalid type: null, expected struct Part at line 1 column 12");
  EXPECT_EQ(text_error<Holder>("{\"part\":[\"a\",null,1],\n\"parts\":[{\"name\":\"b\",\"count\":1},"
                               "{\"name\":\"c\"}]}"),
            "missing field `count` at line 2 column 44");
  // The keys stand in reverse order and both parts use the array form, which shows that neither
  // depends on the other.
  auto holder = read_text<Holder>(R"({"parts":[["b",null,2]],"part":["a",null,1]})");
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->parts.size(), 1u);
  EXPECT_EQ(holder->parts[0].count, 2u);
}

TEST(JsonRecord, FlattenedPartsAreReadAfterTheOwnFields) {
  // Part fields are set aside until the object has ended. In {"count":"x","id":5,"name":"a"} the
  // bad count comes first, yet the error is that of id at column 19. For the same reason a
  // repeated version is reported at the closing brace, column 55, while a repeated id is reported
  // at its key, column 14.
  const Case cases[] = {
      {R"({"version":1,"name":"a","count":2,"id":"x"})", "ok", "ok"},
      // Own fields first, then each part in turn, each with its missing fields.
      {R"({"name":"a"})", "missing field `id` at line 1 column 12", "missing field `id`"},
      {R"({"id":"x","version":1})", "missing field `name` at line 1 column 22",
       "missing field `name`"},
      {R"({"id":"x","name":"a","count":1})", "missing field `version` at line 1 column 31",
       "missing field `version`"},
      // A failing own field comes before a failing part field met earlier.
      {R"({"count":"x","id":5,"name":"a"})",
       "invalid type: integer `5`, expected a string at line 1 column 19",
       "invalid type: integer `5`, expected a string"},
      // A part's messages point at the end of the object.
      {R"({"id":"x","count":"x","name":"a","version":1})",
       R"(invalid type: string "x", expected u32 at line 1 column 45)",
       R"(invalid type: string "x", expected u32)"},
      {R"({"id":"x","name":"a","count":1,"version":1,"version":2})",
       "duplicate field `version` at line 1 column 55", "ok"},
      {R"({"id":"x","id":"y"})", "duplicate field `id` at line 1 column 14",
       "missing field `name`"},
      // Records with flattened parts have no array form.
      {R"(["x","a",null,1,true,1,null])",
       "invalid type: sequence, expected struct Whole at line 1 column 0",
       "invalid type: sequence, expected struct Whole"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<Whole>(c.input), c.text_message) << c.input;
    EXPECT_EQ(value_error<Whole>(c.input), c.value_message) << c.input;
  }
  auto whole = read_text<Whole>(R"({"id":"x","name":"a","count":2,"version":7,"archived_at":"t"})");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->stamp.version, 7u);
  EXPECT_EQ(whole->stamp.archived_at, "t");
  EXPECT_EQ(whole->part.count, 2u);
}

TEST(JsonEnum, NamesAndOneKeyObjects) {
  // A variant is given as its name or as an object with that name as its single key and null as
  // the value. The text reader wants the closing brace right after the first null, so a second key
  // fails at column 11 with "expected value"; the parsed value is checked for its number of keys
  // and gets a clearer message.
  const Case cases[] = {
      {R"("green")", "ok", "ok"},
      {R"({"green":null})", "ok", "ok"},
      {R"("Green")",
       "unknown variant `Green`, expected one of `red`, `green`, `blue` at line 1 column 7",
       "unknown variant `Green`, expected one of `red`, `green`, `blue`"},
      {R"({"pink":null})",
       "unknown variant `pink`, expected one of `red`, `green`, `blue` at line 1 column 7",
       "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
      {R"({"red":1})", "invalid type: integer `1`, expected unit at line 1 column 8",
       "invalid type: integer `1`, expected unit"},
      {R"({"red":null,"blue":null})", "expected value at line 1 column 11",
       "invalid value: map, expected map with a single key"},
      {R"({})", "expected value at line 1 column 2",
       "invalid value: map, expected map with a single key"},
      {"5", "expected value at line 1 column 1",
       "invalid type: integer `5`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<Color>(c.input), c.text_message) << c.input;
    EXPECT_EQ(value_error<Color>(c.input), c.value_message) << c.input;
  }
  EXPECT_EQ(*read_text<Color>(R"({"blue":null})"), Color::blue);
  EXPECT_EQ(value_error<Side>(R"("up")"), "unknown variant `up`, expected `left` or `right`");
  // A single name stands alone, without "or" or "one of".
  EXPECT_EQ(one_of({"only"}), "`only`");
}

struct Written {
  std::string text;
  std::optional<std::string> missing;
  std::int64_t number = 0;
};

// Uses ordered_json so that the text keeps the order of the assignments. An absent optional is
// written as null and its key is not dropped.
void to_json(nlohmann::ordered_json& out, const Written& w) {
  out = nlohmann::ordered_json::object();
  out["text"] = w.text;
  out["missing"] = w.missing ? nlohmann::ordered_json(*w.missing) : nullptr;
  out["number"] = w.number;
}

TEST(JsonWrite, CompactTextEscapesOnlyWhatJsonRequires) {
  Written w{"\"\\/\b\f\n\r\t\x01\x1f\x7f \xc3\xa9 \xe2\x82\xac", std::nullopt, -3};
  EXPECT_EQ(*to_text(w),
            "{\"text\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xc3\xa9 \xe2\x82\xac\","
            "\"missing\":null,\"number\":-3}");
  // As a generic value the keys are sorted.
  EXPECT_EQ(*dump(*to_value(w)),
            "{\"missing\":null,\"number\":-3,\"text\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f "
            "\xc3\xa9 \xe2\x82\xac\"}");
  // Keys sort by byte value: upper case before lower case, "a" before "a_b" before "ab".
  nlohmann::json keys = {{"ab", 1}, {"a_b", 2}, {"a", 3}, {"B", 4}, {"\xc3\xa4", 5}};
  // The underscore is 0x5F and b is 0x62, so "a_b" comes before "ab"; the last key starts with
  // 0xC3, above every ASCII letter.
  EXPECT_EQ(*dump(keys), "{\"B\":4,\"a\":3,\"a_b\":2,\"ab\":1,\"\xc3\xa4\":5}");
}

// The compact writers give nlohmann's own bytes for every kind of value,
// in declaration order and sorted, and its error for what cannot be written.
TEST(JsonWrite, CompactTextIsNlohmannsText) {
  std::string every_control;
  // Starts at zero and appends single characters, so the zero byte is part of the text too.
  for (char c = 0; c < 0x20; ++c) every_control.push_back(c);
  const std::vector<nlohmann::ordered_json> values = {
      nullptr,
      true,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      0.1,
      -0.0,
      1e300,
      2.5,
      std::numeric_limits<double>::quiet_NaN(),
      every_control + "\"\\/\x7f \xc3\xa9\xe2\x82\xac\xf0\x9f\x9a\x97 plain",
      nlohmann::ordered_json::object(),
      nlohmann::ordered_json::array(),
      nlohmann::ordered_json::parse(
          R"({"z":{"b":[],"a":{}},"\u00e4":1,"B":[{"y":1,"x":[null,{"d":2,"c":3}]}],"a_b":"\n",)"
          R"("a":-7,"ab":1.5,"\"k\\":true})"),
  };
  for (const auto& value : values) {
    EXPECT_EQ(*dump(value), value.dump()) << value.dump();
    // Conversion to the generic type sorts the keys at every level, which makes its dump the
    // measure for dump_sorted on the unsorted value.
    const nlohmann::json generic = value;
    EXPECT_EQ(*dump(generic), generic.dump()) << value.dump();
    EXPECT_EQ(*dump_sorted(value), generic.dump()) << value.dump();
  }
  for (const std::string bad : {"ok\xff", "a\xc3\x28"}) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["fine"] = "x";
    // The bad text sits in an array behind a valid member, so the error has to come up from a
    // nested value after output has begun.
    value["text"] = nlohmann::ordered_json::array({1, bad});
    std::string nlohmann_reason;
    try {
      (void)value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
      // The exception text starts with a bracketed identifier, so only what follows "] " is
      // compared below. Should nothing be thrown, the reason stays empty and that comparison
      // fails.
      nlohmann_reason = e.what();
    }
    auto written = dump(value);
    ASSERT_FALSE(written);
    ASSERT_TRUE(written.error().is<Error::Serialization>());
    EXPECT_TRUE(
        nlohmann_reason.ends_with("] " + written.error().get_if<Error::Serialization>()->message))
        << nlohmann_reason;
    auto written_sorted = dump_sorted(value);
    ASSERT_FALSE(written_sorted);
    EXPECT_EQ(written_sorted.error().message(), sorted(value).error().message());
  }
}

TEST(JsonWrite, PrettyTextUsesTwoSpaces) {
  nlohmann::ordered_json v = nlohmann::ordered_json::object();
  v["b"] = nlohmann::ordered_json::array({1, "x"});
  v["a"] = nlohmann::ordered_json::object();
  v["c"] = nlohmann::ordered_json::array();
  // Pretty output keeps the order of insertion, so sorted() has to come first where sorted keys
  // are wanted. Empty arrays and objects stay on one line.
  EXPECT_EQ(*dump_pretty(v),
            "{\n  \"b\": [\n    1,\n    \"x\"\n  ],\n  \"a\": {},\n  \"c\": []\n}");
  EXPECT_EQ(*dump_pretty(*sorted(v)),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    \"x\"\n  ],\n  \"c\": []\n}");
}

TEST(JsonWrite, InvalidUtf8BecomesASerializationError) {
  // In turn: a byte that never occurs in UTF-8, a sequence cut after its first byte, the surrogate
  // U+D800, an overlong form, and U+110000, one past the last code point.
  const char* bad_texts[] = {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"};
  for (const char* bad : bad_texts) {
    Written w{bad, std::nullopt, 0};
    auto text = to_text(w);
    ASSERT_FALSE(text) << bad;
    EXPECT_TRUE(text.error().is<Error::Serialization>());
    // Turning the record into a generic value fails as well, although no text is asked for at that
    // point.
    auto value = to_value(w);
    ASSERT_FALSE(value) << bad;
    EXPECT_TRUE(value.error().is<Error::Serialization>());
    // Here the bad bytes are in the key and the value is fine, so keys have to be checked like
    // texts.
    nlohmann::json key_only = {{bad, 1}};
    EXPECT_FALSE(dump(key_only));
  }
  auto text = to_text(Written{"ok \xf0\x9f\x9a\x97", std::nullopt, 0});
  EXPECT_TRUE(text);
}

TEST(JsonWrite, RequestHashOverNameZeroByteAndCanonicalText) {
  // Built in another key order than it is written.
  nlohmann::json request = nlohmann::json::object();
  // The keys are assigned as id, expected_version, archived; nlohmann::json holds them sorted, so
  // the order of assignment does not reach the hash.
  request["id"] = "0190abcd-ef01-7abc-8def-0123456789ab";
  request["expected_version"] = 1;
  request["archived"] = true;
  auto text = dump(request);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"({"archived":true,"expected_version":1,"id":"0190abcd-ef01-7abc-8def-0123456789ab"})");
  // The zero byte is appended as a character, because inside a literal it would end the string. It
  // separates the name from the text: 21 bytes of name, 1 zero byte and 82 bytes of JSON make 104.
  std::string bytes = std::string("customer.set_archived") + '\0' + *text;
  ASSERT_EQ(bytes.size(), 104u);
  // The digest covers the exact bytes, so another key order, a space or a different escape in the
  // writer would change it.
  EXPECT_EQ(hashing::sha256_hex(bytes),
            "77cb3c9788ddd143a7eaaabceb0e14ad88028bc70867d289cbe5ac258e399d30");
}

}  // namespace
}  // namespace brenvolta_core::json
