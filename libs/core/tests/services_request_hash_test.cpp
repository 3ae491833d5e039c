/*
 * Checks the hash that identifies a request: SHA-256 in hex over the operation name, a zero byte
 * and the request's compact JSON with sorted keys. Most tests compare against a hash rebuilt from
 * a literal text, which pins the exact bytes. The ordered variant must give the same hash as the
 * sorted one, and text that isn't valid UTF-8 must come back as an error value.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <string>

namespace brenvolta_core::services {
namespace {

using namespace std::string_literals;

// The zero byte is added as a char, since as a C string literal it would add nothing. It keeps
// "ab" + "c" apart from "a" + "bc".
std::string expected_hash(const std::string& name, const std::string& text) {
  return hashing::sha256_hex(name + '\0' + text);
}

TEST(RequestHash, HashesNameZeroByteAndSortedCompactJson) {
  // Keys put together in another order than the sorted one.
  nlohmann::json request;
  request["id"] = "0190abcd-ef01-7abc-8def-0123456789ab";
  request["expected_version"] = 1;
  request["archived"] = true;
  auto hash = hash_request("customer.set_archived", request);
  ASSERT_TRUE(hash) << hash.error().message();
  EXPECT_EQ(
      *hash,
      expected_hash(
          "customer.set_archived",
          R"({"archived":true,"expected_version":1,"id":"0190abcd-ef01-7abc-8def-0123456789ab"})"));
  EXPECT_EQ(hash->size(), 64u);
  EXPECT_EQ(hash->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(RequestHash, NestedKeysSortedAndTextsWrittenAsUtf8) {
  // The raw string holds JSON escapes that the parser decodes. Writing escapes control characters,
  // quotes and backslashes again but leaves umlauts as UTF-8. Arrays keep their order; only keys
  // are sorted.
  auto request = nlohmann::json::parse(R"({"data":{"z":null,"a":"Grüße\n\u0001\"\\","m":[2,1]}})");
  auto hash = hash_request("customer.create", request);
  ASSERT_TRUE(hash);
  EXPECT_EQ(*hash,
            expected_hash("customer.create",
                          "{\"data\":{\"a\":\"Grüße\\n\\u0001\\\"\\\\\",\"m\":[2,1],\"z\":null}}"));
}

TEST(RequestHash, RequestInDeclarationOrderHashesLikeItsSortedForm) {
  // ordered_json keeps the keys as written; converting it to nlohmann::json sorts them, also
  // inside arrays.
  const auto ordered = nlohmann::ordered_json::parse(
      R"({"job_id":"j","data":{"z":[{"b":1,"a":2}],"a":"Grüße\n"},"expected_version":null})");
  auto hash = hash_ordered_request("job_calculation.save", ordered);
  ASSERT_TRUE(hash);
  EXPECT_EQ(*hash, *hash_request("job_calculation.save", nlohmann::json(ordered)));
  auto bad = hash_ordered_request("customer.create", {{"data", "\xff\xfe"s}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<Error::Serialization>());
}

TEST(RequestHash, DiffersWithNameAndRawInput) {
  nlohmann::json plain = {{"data", {{"last_name", "Huber"}}}};
  // The trailing blank alone must change the hash: the input is hashed as received, not trimmed.
  nlohmann::json blank = {{"data", {{"last_name", "Huber "}}}};
  auto a = hash_request("customer.create", plain);
  auto b = hash_request("customer.create", blank);
  auto c = hash_request("employee.create", plain);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  EXPECT_NE(*a, *c);
}

TEST(RequestHash, InvalidUtf8IsASerializationError) {
  nlohmann::json request = {{"data", "\xff\xfe"s}};
  auto hash = hash_request("customer.create", request);
  ASSERT_FALSE(hash);
  EXPECT_TRUE(hash.error().is<Error::Serialization>());
}

}  // namespace
}  // namespace brenvolta_core::services
