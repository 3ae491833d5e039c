/*
 * Tests the typed ids and the UUIDs beneath them: parsing, comparison, minting and JSON. Generator
 * tests inject a manual clock and a predictable random source, then take the timestamp and counter
 * back out of the bytes to check that later ids sort after earlier ones. Further tests use the
 * process-wide generator from several threads and the system random source across a fork. The JSON
 * tests run once for each of two JSON types.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <brenvolta_core/ids.hpp>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace brenvolta_core::ids {
namespace {

using std::chrono::milliseconds;
using TimePoint = time::Clock::TimePoint;

// Fills every requested byte with one value, so the counter seed and the
// random tail of each id are known.
class FixedRandom final : public RandomSource {
 public:
  explicit FixedRandom(std::uint8_t byte) : byte(byte) {}
  std::expected<void, std::string> fill(std::span<std::uint8_t> out) override {
    std::ranges::fill(out, byte);
    return {};
  }
  // Public so that a test can change the bytes between two draws.
  std::uint8_t byte;
};

// Reports an error without filling anything, which drives the generator into its failure path.
class FailingRandom final : public RandomSource {
 public:
  std::expected<void, std::string> fill(std::span<std::uint8_t>) override {
    return std::unexpected("entropy source closed");
  }
};

// Reads the first six bytes as a big-endian 48-bit number. Putting the time first is what makes
// the byte order of ids follow their time of creation.
std::uint64_t millis_of(const Uuid& u) {
  std::uint64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = ms << 8 | u.bytes()[i];
  return ms;
}

// Gathers the 42-bit counter from around the fixed bits: 4 bits of byte 6, 8 of byte 7, 6 of byte
// 8 and 24 from bytes 9 to 11. The masks drop the version in the upper half of byte 6 and the
// variant in the top two bits of byte 8.
std::uint64_t counter_of(const Uuid& u) {
  const auto& b = u.bytes();
  return (std::uint64_t{b[6] & 0x0Fu} << 38) | (std::uint64_t{b[7]} << 30) |
         (std::uint64_t{b[8] & 0x3Fu} << 24) | (std::uint64_t{b[9]} << 16) |
         (std::uint64_t{b[10]} << 8) | b[11];
}

TimePoint at_millis(std::int64_t ms) {
  return TimePoint(milliseconds(ms));
}

constexpr auto kText = "0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b";

// The forms are plain, hyphenated, braced and with the urn prefix, at 32, 36, 38 and 45
// characters. Whatever the input form, to_string() gives lower case with hyphens.
TEST(UuidParse, AcceptsTheFourFormsInAnyCase) {
  const char* forms[] = {
      "0190a2b4c5d67e8f9a0b1c2d3e4f5a6b",
      "0190A2B4C5D67E8F9A0B1C2D3E4F5A6B",
      "0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b",
      "0190A2B4-C5D6-7E8F-9A0B-1C2D3E4F5A6B",
      "{0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b}",
      "{0190A2B4-c5d6-7E8F-9a0b-1C2D3E4F5A6B}",
      "urn:uuid:0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b",
      "urn:uuid:0190A2B4-C5D6-7E8F-9A0B-1C2D3E4F5A6B",
  };
  for (const char* form : forms) {
    auto id = CustomerId::parse(form);
    ASSERT_TRUE(id.has_value()) << form << ": " << id.error().reason;
    EXPECT_EQ(id->to_string(), kText) << form;
  }
}

// Parsing checks the form alone. The version digit is not restricted, so version 4, the nil UUID
// and all ones pass.
TEST(UuidParse, AcceptsAnyVersionAndTheNilUuid) {
  auto nil = Uuid::parse("00000000-0000-0000-0000-000000000000");
  ASSERT_TRUE(nil.has_value());
  EXPECT_TRUE(nil->is_nil());
  EXPECT_EQ(*nil, Uuid{});
  auto v4 = Uuid::parse("f47ac10b-58cc-4372-a567-0e02b2c3d479");
  ASSERT_TRUE(v4.has_value());
  EXPECT_EQ(v4->version(), 4u);
  EXPECT_TRUE(Uuid::parse("ffffffff-ffff-ffff-ffff-ffffffffffff").has_value());
}

TEST(UuidParse, RejectsEverythingElseWithTheReason) {
  struct Row {
    const char* text;
    const char* reason;
  };
  // The rows also pin which fault wins. Length comes first, and a bad character is reported before
  // a wrong group length, as with the blank at position 24. Positions start at 1 and count the
  // opening brace, so the last digit in braces is at 37. Length counts bytes: 30 digits and a
  // two-byte "ä" reach 32, and the message then quotes the whole character.
  const Row rows[] = {
      {"", "invalid length: expected 32, 36, 38 or 45 characters, found 0"},
      {"0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b ",
       "invalid length: expected 32, 36, 38 or 45 characters, found 37"},
      {" 0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b",
       "invalid length: expected 32, 36, 38 or 45 characters, found 37"},
      {"0190a2b4-c5d6-7e8f-9a0b 1c2d3e4f5a6b",
       "invalid character: expected a hexadecimal digit, found ` ` at position 24"},
      {"0190a2b-4c5d6-7e8f-9a0b-1c2d3e4f5a6b",
       "invalid group length in group 1: expected 8, found 7"},
      {"0190a2b4-c5d67-e8f-9a0b-1c2d3e4f5a6b",
       "invalid group length in group 2: expected 4, found 5"},
      {"0190a2b4c5d67e8f9a0b1c2d3e4f5a6b0000",
       "invalid group length in group 1: expected 8, found 36"},
      {"0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6g",
       "invalid character: expected a hexadecimal digit, found `g` at position 36"},
      {"0190a2b4c5d67e8f9a0b1c2d3e4f5a-b",
       "invalid character: expected a hexadecimal digit, found `-` at position 31"},
      {"0190a2b4c5d67e8f9a0b1c2d3e4f5a\xc3\xa4",
       "invalid character: expected a hexadecimal digit, found `\xc3\xa4` at position 31"},
      {"(0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b}",
       "invalid character: expected `{`, found `(` at position 1"},
      {"{0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b)",
       "invalid character: expected `}`, found `)` at position 38"},
      {"{0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6x}",
       "invalid character: expected a hexadecimal digit, found `x` at position 37"},
      {"URN:UUID:0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b",
       "invalid prefix: a 45-character UUID must start with `urn:uuid:`"},
      {"urn:uuid:0190a2b4c5d6-7e8f-9a0b-1c2d3e4f5a6b-",
       "invalid group length in group 1: expected 8, found 12"},
  };
  for (const auto& row : rows) {
    auto parsed = Uuid::parse(row.text);
    ASSERT_FALSE(parsed.has_value()) << row.text;
    EXPECT_EQ(parsed.error().reason, row.reason) << row.text;
  }
}

TEST(Ids, KindsAreDistinctTypesComparedByTheirBytes) {
  // Checked at compile time: an id of one kind cannot be passed where another is expected, and a
  // bare UUID needs an explicit conversion.
  static_assert(!std::is_convertible_v<CustomerId, VehicleId>);
  static_assert(!std::is_constructible_v<CustomerId, VehicleId>);
  static_assert(!std::is_convertible_v<Uuid, CustomerId>);
  static_assert(!std::is_same_v<OperationId, EventId>);

  auto a = CustomerId::parse("00000000-0000-7000-8000-000000000001").value();
  auto b = CustomerId::parse("00000000-0000-7000-8000-000000000002").value();
  EXPECT_EQ(a, CustomerId::parse("00000000000070008000000000000001").value());
  EXPECT_NE(a, b);
  EXPECT_LT(a, b);
  // Changing the kind has to go through uuid() and keeps the bytes.
  EXPECT_EQ(VehicleId(a.uuid()).to_string(), a.to_string());
  EXPECT_EQ(fmt::format("customer {}", a), "customer 00000000-0000-7000-8000-000000000001");

  // The repeated id must hash and compare equal to the first, which leaves two elements.
  std::unordered_set<CustomerId> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(b));
}

TEST(UuidGenerator, SameMillisecondCountsUpAndSortsAfter) {
  time::ManualClock clock(at_millis(1'741'356'309'042));
  FixedRandom random(0x11);
  UuidGenerator generator(clock, random);

  const Uuid first = generator.next();
  const Uuid second = generator.next();
  EXPECT_EQ(first.version(), 7u);
  EXPECT_EQ(first.bytes()[8] & 0xC0, 0x80);  // RFC 9562 variant
  EXPECT_EQ(millis_of(first), 1'741'356'309'042u);
  EXPECT_EQ(millis_of(second), 1'741'356'309'042u);
  // The seed bytes are cut to the counter's 42 bits, so the expected value is masked the same way.
  EXPECT_EQ(counter_of(first), 0x111111111111u & ((1ull << 42) - 1));
  EXPECT_EQ(counter_of(second), counter_of(first) + 1);
  EXPECT_LT(first, second);
  EXPECT_LT(first.to_string(), second.to_string());
  // The counter 0x11111111111 spreads over the fixed bits: its top four bits give 4 after the
  // version 7, the next eight give 44, and the next six give 0x11, which the variant bit 0x80
  // turns into 91.
  EXPECT_EQ(first.to_string(), "019570ec-9a32-7444-9111-111111111111");
}

TEST(UuidGenerator, ClockGoingBackKeepsTheLastMillisecond) {
  time::ManualClock clock(at_millis(5'000));
  FixedRandom random(0x00);
  UuidGenerator generator(clock, random);

  const Uuid first = generator.next();
  // With the clock a second behind, using its time would sort the new id before the first. The
  // generator keeps 5,000 and raises the counter from 0 to 1 instead.
  clock.set(at_millis(4'000));
  const Uuid second = generator.next();
  EXPECT_EQ(millis_of(second), 5'000u);
  EXPECT_EQ(counter_of(second), counter_of(first) + 1);
  EXPECT_LT(first, second);

  clock.set(at_millis(5'001));
  const Uuid third = generator.next();
  EXPECT_EQ(millis_of(third), 5'001u);
  // Starting again at 0 does not harm the order, because the larger millisecond is compared first.
  EXPECT_EQ(counter_of(third), 0u);  // reseeded
  EXPECT_LT(second, third);
}

TEST(UuidGenerator, CounterOverflowMovesToTheNextMillisecond) {
  time::ManualClock clock(at_millis(7'000));
  FixedRandom random(0xFF);  // seeds the counter at its maximum
  UuidGenerator generator(clock, random);

  const Uuid first = generator.next();
  EXPECT_EQ(counter_of(first), (1ull << 42) - 1);
  // The counter is full and cannot be raised, so the next id borrows millisecond 7,001 while the
  // clock still shows 7,000. Zero bytes make the new seed easy to tell from the old maximum.
  random.byte = 0x00;
  const Uuid second = generator.next();
  EXPECT_EQ(millis_of(second), 7'001u);
  EXPECT_EQ(counter_of(second), 0u);  // reseeded for the new millisecond
  EXPECT_LT(first, second);
  // The clock catching up with the borrowed millisecond still counts up.
  clock.set(at_millis(7'001));
  const Uuid third = generator.next();
  EXPECT_EQ(millis_of(third), 7'001u);
  EXPECT_LT(second, third);
}

TEST(UuidGenerator, FailingRandomSourceIsAFatalFault) {
  time::ManualClock clock(at_millis(1));
  FailingRandom random;
  UuidGenerator generator(clock, random);
  try {
    // next() returns a plain Uuid and so has no error value to give back. A failing source
    // surfaces as an exception that carries the source's own text.
    generator.next();
    FAIL() << "minting succeeded without random bytes";
  } catch (const RandomSourceFailure& fault) {
    EXPECT_STREQ(fault.what(), "could not retrieve random bytes for uuid: entropy source closed");
  }
}

TEST(UuidGenerator, ProcessIdsAreUniqueAndIncreasingAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5'000;
  // Sized before the threads start, and each thread writes to its own element, so no lock is
  // needed around the lists.
  std::vector<std::vector<JobId>> minted(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&minted, t] {
      minted[t].reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) minted[t].push_back(JobId::new_id());
    });
  }
  // The lists may be read only after all the threads are joined.
  for (auto& thread : threads) thread.join();

  std::set<std::string> texts;
  for (const auto& ids : minted) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(ids[i].uuid().version(), 7u);
      if (i > 0) {
        // Within one thread the ids must rise strictly, both as bytes and as text, even while
        // other threads mint in between.
        ASSERT_LT(ids[i - 1], ids[i]);
        ASSERT_LT(ids[i - 1].to_string(), ids[i].to_string());
      }
      texts.insert(ids[i].to_string());
    }
  }
  // A set drops duplicates, so 8 × 5,000 = 40,000 entries mean that no id was handed out twice. It
  // is sorted by text, so its last entry is the largest.
  EXPECT_EQ(texts.size(), std::size_t{kThreads * kPerThread});
  // Ids from one thread after another thread finished sort after all of its ids.
  EXPECT_LT(*texts.rbegin(), CustomerId::new_id().to_string());
}

TEST(SystemRandom, FillsTheWholeBuffer) {
  std::array<std::uint8_t, 64> a{};
  std::array<std::uint8_t, 64> b{};
  ASSERT_TRUE(system_random().fill(a).has_value());
  ASSERT_TRUE(system_random().fill(b).has_value());
  EXPECT_NE(a, b);
}

// The bytes are drawn in blocks; a forked child must not hand out the rest
// of its parent's block, or both would mint the same ids.
TEST(SystemRandom, AForkedChildDrawsOtherBytesThanItsParent) {
  std::array<std::uint8_t, 16> parent{};
  std::array<std::uint8_t, 16> child{};
  // Draws before the fork so that the child inherits a generator already in use.
  ASSERT_TRUE(system_random().fill(parent).has_value());
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child reports through the pipe and its exit code, since test assertions made there would
    // not reach the parent. It leaves with _exit, which skips the exit handlers copied from the
    // parent.
    const bool filled = system_random().fill(child).has_value();
    const bool written =
        ::write(pipe_ends[1], child.data(), child.size()) == static_cast<ssize_t>(child.size());
    ::_exit(filled && written ? 0 : 1);
  }
  // Replaces the bytes drawn before the fork, so both sides compare their first draw after it.
  ASSERT_TRUE(system_random().fill(parent).has_value());
  // Blocks until the child has written, so no other synchronisation is needed.
  ASSERT_EQ(::read(pipe_ends[0], child.data(), child.size()), static_cast<ssize_t>(child.size()));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  EXPECT_EQ(status, 0);
  EXPECT_NE(parent, child);
}

// The fixture is empty and exists to run the same tests with both the sorted and the
// insertion-ordered JSON type.
template <typename Json>
class IdJson : public ::testing::Test {};
using JsonKinds = ::testing::Types<nlohmann::json, nlohmann::ordered_json>;
TYPED_TEST_SUITE(IdJson, JsonKinds);

TYPED_TEST(IdJson, WritesTheTextFormAndReadsEveryParsedForm) {
  using Json = TypeParam;
  const auto id = ActorId::parse(kText).value();
  Json written = id;
  EXPECT_EQ(written.dump(), std::string("\"") + kText + "\"");
  EXPECT_EQ(Json("{0190A2B4-C5D6-7E8F-9A0B-1C2D3E4F5A6B}").template get<ActorId>(), id);
  EXPECT_EQ(ActorId::from_json_value(Json("0190a2b4c5d67e8f9a0b1c2d3e4f5a6b")).value(), id);

  Json object = {{"actor", id}};
  EXPECT_EQ(object.at("actor").template get<ActorId>(), id);
}

TYPED_TEST(IdJson, ReadingErrorsNameTheProblem) {
  using Json = TypeParam;
  struct Row {
    Json value;
    std::string message;
  };
  const Row rows[] = {
      {Json(nullptr), "invalid type: null, expected a formatted UUID string"},
      {Json(42), "invalid type: integer `42`, expected a formatted UUID string"},
      {Json(true), "invalid type: boolean `true`, expected a formatted UUID string"},
      {Json(1.5), "invalid type: floating point `1.5`, expected a formatted UUID string"},
      {Json::array(), "invalid type: sequence, expected a formatted UUID string"},
      {Json::object(), "invalid type: map, expected a formatted UUID string"},
      {Json("nope"),
       "UUID parsing failed: invalid length: expected 32, 36, 38 or 45 characters, found 4"},
  };
  for (const auto& row : rows) {
    // The same bad value goes through three readers. read_uuid gives the bare message,
    // from_json_value wraps it as a serialization error, and get throws the JSON library's type
    // error 302.
    auto read = read_uuid(row.value);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), row.message);

    auto result = EmployeeId::from_json_value(row.value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "serialization error: " + row.message);

    try {
      (void)row.value.template get<EmployeeId>();
      ADD_FAILURE() << "read " << row.value.dump();
    } catch (const nlohmann::json::type_error& e) {
      EXPECT_EQ(std::string(e.what()), "[json.exception.type_error.302] " + row.message);
    }
  }
}

}  // namespace
}  // namespace brenvolta_core::ids
