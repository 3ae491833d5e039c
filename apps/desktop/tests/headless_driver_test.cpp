/*
 * Runs the headless driver as a child process and checks its answers from the outside, over JSON
 * lines on standard input and output or over HTTP on loopback. With JSON lines, a request carries
 * an id and the answer repeats it, with the result under "ok", a command's own failure under
 * "error" and an unusable request under "rejected". Tests work in a temporary data folder of their
 * own, so state passes between steps only through the driver. The update tests add a local update
 * service, and their later steps depend on which requests that service has already received.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <brenvolta_desktop/runtime.hpp>
#include <brenvolta_desktop/transport.hpp>
#include <chrono>
#include <cstdlib>
#include <kestrulan_testing/child_process.hpp>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/scoped_env.hpp>
#include <kestrulan_testing/wait_until.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver_answers.hpp"
#include "temp_dir.hpp"
#include "update_server.hpp"
#include "update_support.hpp"

using nlohmann::json;

namespace {

struct HttpResponse {
  // Stays 0 when the connection failed or the answer had no end of headers, so a comparison with a
  // real status then fails.
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// The bytes of `request` sent over a fresh connection, and the answer read
// until the server closes it.
HttpResponse raw_http(unsigned short port, const std::string& request) {
  // A fresh connection is needed because the end of the answer is recognised only by the server
  // closing it. The request must therefore ask for that with Connection: close, or the read below
  // waits for as long as the server keeps the connection open.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code ec;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  if (ec) return {};
  // The error of the write is overwritten by the read, so a server that answers and closes before
  // taking the whole request still has its answer examined.
  asio::write(socket, asio::buffer(request), ec);
  std::string raw;
  asio::read(socket, asio::dynamic_buffer(raw), ec);  // until the server closes
  HttpResponse response;
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return response;
  // In "HTTP/1.1 200 OK" the version and its space take 9 characters, so the three digits of the
  // status start at index 9.
  response.status = std::stoi(raw.substr(9, 3));
  std::size_t at = raw.find("\r\n") + 2;
  // The last header line ends exactly at head_end, so at becomes head_end + 2 and the loop stops.
  // With no headers at all it starts there and never runs.
  while (at < head_end) {
    const auto end = raw.find("\r\n", at);
    const std::string line = raw.substr(at, end - at);
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Skips the colon and one space, so it counts on the form "Name: value". A header that comes
    // twice keeps its last value.
    response.headers[name] = line.substr(colon + 2);
    at = end + 2;
  }
  response.body = raw.substr(head_end + 4);
  return response;
}

// One request over a fresh connection (Connection: close).
HttpResponse http(unsigned short port, const std::string& method, const std::string& target,
                  const std::string& body = "", const std::string& extra_headers = "") {
  // The length is counted in bytes from the body, so the two always agree; tests that need a wrong
  // or repeated header must use raw_http. Each line in extra_headers has to end with its own CRLF,
  // because the blank line that ends the headers follows directly after it.
  return raw_http(
      port,
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body);
}

// The driver serving HTTP on a free port.
struct ServingDriver {
  // The arguments are built in a lambda because process must be initialised before the constructor
  // body runs. Port 0 lets the system choose, and the driver's first output line tells which port
  // it became. With a missing or different first line, port stays 0, which tests check before they
  // send anything.
  explicit ServingDriver(const TempDir& dir, std::vector<std::string> extra = {})
      : process([&] {
          std::vector<std::string> argv = {KESTRULAN_HEADLESS, "--data-dir", dir.path().string(),
                                           "--serve", "0"};
          argv.insert(argv.end(), extra.begin(), extra.end());
          return argv;
        }()) {
    const auto banner = process.read_line();
    // The last colon is the one before the port; the earlier one belongs to "http:".
    if (banner && banner->starts_with("listening on http://127.0.0.1:"))
      port = static_cast<unsigned short>(std::stoi(banner->substr(banner->rfind(':') + 1)));
  }
  ChildProcess process;
  unsigned short port = 0;
};

// Gives valid JSON of twice as many bytes as levels: nested(3) is "[[[]]]".
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

}  // namespace

TEST(HeadlessDriver, JsonLinesFirstRunSetUp) {
  TempDir dir;
  ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", dir.file("app").string()});
  ASSERT_TRUE(driver.started());
  // This answer is read before anything else is sent, so it shows the state of an empty data
  // folder before the set-up below changes it.
  driver.write_line(R"({"id":1,"cmd":"app_status"})");
  const auto first = read_answers(driver, 1);
  ASSERT_EQ(first.count(1), 1u);
  EXPECT_EQ(first.at(1)["ok"]["state"], "needs_setup");

  driver.write_line(
      R"({"id":"init","cmd":"initialize_workspace","args":{"input":{"organization_name":"Beulen PDR","owner_display_name":"Mia","device_name":"Werkstatt"}}})");
  // The requests from here on go out without waiting, and their answers are looked up by id, not
  // by position. The later expectations still need the commands to take effect in the order sent:
  // id 4 must find the workspace already set up by "init", and id 8 must see it ready.
  driver.write_line(R"({"id":2,"cmd":"initialize_workspace","args":{}})");
  driver.write_line(R"({"id":3,"cmd":"App_status"})");
  // The input may also be an array, whose values are taken by position; the set-up succeeded
  // before, so this one is refused by the rule and not for its form.
  driver.write_line(R"({"id":4,"cmd":"initialize_workspace","args":{"input":["A","B","C"]}})");
  driver.write_line(R"({"id":5,"cmd":"test.queue_dialog","args":{"cancel":true}})");
  driver.write_line(R"({"id":6,"cmd":"open_third_party_notices"})");
  driver.write_line(R"({"id":7,"cmd":"test.opened"})");
  driver.write_line(R"({"id":8,"cmd":"app_status"})");
  driver.write_line("not json");
  driver.close_input();
  // Nine answers: "init", the ids 2 to 8, and one with a null id for the line that is not JSON.
  auto answers = read_answers(driver, 9);
  EXPECT_EQ(driver.wait(), 0);

  EXPECT_EQ(answers["init"]["ok"]["organization_name"], "Beulen PDR");
  EXPECT_EQ(answers[2]["rejected"],
            "invalid args `input` for command `initialize_workspace`: command "
            "initialize_workspace missing required key input");
  // Command names are matched with their case, so a capital A is enough to make one unknown.
  EXPECT_EQ(answers[3]["rejected"], "Command App_status not found");
  EXPECT_EQ(answers[4]["error"],
            (json{{"code", "workspace_already_initialized"},
                  {"fields", json::array()},
                  {"kind", "rule"},
                  {"message", "business rule violated: workspace_already_initialized"}}));
  EXPECT_EQ(answers[5], (json{{"id", 5}, {"ok", nullptr}}));
  EXPECT_EQ(answers[6], (json{{"id", 6}, {"ok", nullptr}}));
  ASSERT_EQ(answers[7]["ok"].size(), 1u);
  EXPECT_TRUE(answers[7]["ok"][0].get<std::string>().ends_with("/THIRD_PARTY_NOTICES.txt"));
  EXPECT_EQ(answers[8]["ok"]["state"], "ready");
  EXPECT_EQ(answers[8]["ok"]["workspace"], answers["init"]["ok"]);
  EXPECT_EQ(answers[nullptr]["rejected"], "request is not valid JSON");

  const std::string log = read_file(dir.file("app") / "logs" / "kestrulan.log");
  // The search starts at the level, so whatever stands before it on the line is left open. Version
  // and platform are matched exactly and have to be changed here along with the program.
  EXPECT_NE(log.find(" INFO Kestrulan 0.4.0 started (linux x86_64)\n"), std::string::npos);
}

// Sends one request and reads its answer line.
json ask(ChildProcess& driver, const std::string& cmd, const json& args) {
  // The counter is shared by the tests in one process and starts at 101, which keeps these ids
  // clear of the small ones that tests write by hand.
  static int next_id = 100;
  const int id = ++next_id;
  send_request(driver, id, cmd, args);
  // Takes the very next line as the answer, so no earlier request may still be waiting for its
  // answer when ask is called. The id check below reports a mix-up.
  const auto line = driver.read_line();
  if (!line) return nullptr;
  json answer = json::parse(*line);
  EXPECT_EQ(answer["id"], id);
  return answer;
}

std::string new_op() {
  // Makes an id in UUID form. Its last group needs 12 digits, and adding std::rand() to
  // 100000000000 keeps that length: with a largest value of 2147483647 the sum is at most
  // 102147483647.
  return "0190a0b2-0c3d-7e4f-8a9b-" + std::to_string(100000000000 + std::rand());
}

// However a request line is written, its envelope is read as a JSON parser
// reads the object, and the id goes back as the parser's value writes it.
TEST(HeadlessDriver, RequestLinesAreReadAsTheirJsonObject) {
  struct Case {
    std::string line;
    // For an accepted request it stops at the opening brace of the result, since the content of
    // app_status is not the matter here.
    std::string answer_start;  // the whole line for a rejection
  };
  const std::string invalid = R"({"id":null,"rejected":"request is not valid JSON"})";
  // Accepted lines come first. Of a repeated key the last one counts, escapes in keys and values
  // are resolved, and brackets inside strings end nothing. Ids come back normalised: 1.50 as 1.5,
  // an integer too large for 64 bits as a floating-point number, object keys sorted. Then come
  // well-formed requests that are rejected, and last the lines that are not valid JSON, such as a
  // number with a leading zero, a trailing comma or a byte that is not UTF-8. Those lose their id
  // even where it stood before the mistake.
  const std::vector<Case> cases = {
      {R"({"id":7,"cmd":"app_status"})", R"({"id":7,"ok":{)"},
      {" { \"cmd\" : \"app_status\" ,\t\"id\" : 7 } \r", R"({"id":7,"ok":{)"},
      {R"({"cmd":"app_status"})", R"({"id":null,"ok":{)"},
      {R"({"id":"a/b c~","cmd":"app_status","args":{}})", R"({"id":"a/b c~","ok":{)"},
      {R"({"id":"x\"y\u00e9","cmd":"app_status"})", R"({"id":"x\"yé","ok":{)"},
      {R"({"id":1.50,"cmd":"app_status"})", R"({"id":1.5,"ok":{)"},
      {R"({"id":-0,"cmd":"app_status"})", R"({"id":0,"ok":{)"},
      {R"({"id":123456789012345678901,"cmd":"app_status"})",
       R"({"id":1.2345678901234568e+20,"ok":{)"},
      {R"({"id":{"b":[1],"a":true},"cmd":"app_status"})", R"({"id":{"a":true,"b":[1]},"ok":{)"},
      {R"({"id":1,"id":2,"cmd":"nope","cmd":"app_status"})", R"({"id":2,"ok":{)"},
      {R"({"\u0069d":3,"cmd":"app_status"})", R"({"id":3,"ok":{)"},
      {R"({"id":4,"cmd":"app_status","args":{"x":"]}"},"more":[{"y":"\\"}]})", R"({"id":4,"ok":{)"},
      {R"({"id":5,"cmd":"app_\u0073tatus"})", R"({"id":5,"ok":{)"},
      {R"({"id":6,"cmd":"nope"})", R"({"id":6,"rejected":"Command nope not found"})"},
      {R"({"id":8,"cmd":8})", R"({"id":8,"rejected":"request needs a \"cmd\" text"})"},
      {R"({"id":9})", R"({"id":9,"rejected":"request needs a \"cmd\" text"})"},
      {R"([{"id":10,"cmd":"app_status"}])",
       R"({"id":null,"rejected":"request needs a \"cmd\" text"})"},
      {R"({"id":01,"cmd":"app_status"})", invalid},
      {R"({"id":11,"cmd":"app_status"} x)", invalid},
      {R"({"id":12,"cmd":"app_status","args":[1}]})", invalid},
      {R"({"id":13,"args":[1},"args":{},"cmd":"app_status"})", invalid},
      {R"({"id":14,"cmd":"app_status","more":tru})", invalid},
      {R"({"id":15,"cmd":"app_status",})", invalid},
      {"{\"id\":\"\xff\",\"cmd\":\"app_status\"}", invalid},
  };
  TempDir dir;
  // One driver takes the whole list, so a rejected line must also leave it able to read the next
  // one.
  ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", dir.path().string()});
  ASSERT_TRUE(driver.started());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    driver.write_line(c.line);
    const auto answer = driver.read_line();
    ASSERT_TRUE(answer.has_value());
    // A trailing "{" marks a beginning to compare; the rejections end in "}" and are compared
    // whole.
    if (c.answer_start.ends_with("{")) {
      EXPECT_TRUE(answer->starts_with(c.answer_start)) << *answer;
    } else {
      EXPECT_EQ(*answer, c.answer_start);
    }
  }
}

TEST(HeadlessDriver, RecordsAndJobsEndToEnd) {
  TempDir dir;
  ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", dir.path().string()});
  ASSERT_EQ(ask(driver, "initialize_workspace",
                {{"input", {"Beulen PDR", "Mia", "Werkstatt"}}})["ok"]["organization_name"],
            "Beulen PDR");

  // The changes that follow build on each other: the vehicle needs the customer's id, the job
  // needs both, and each version sent must be the one the record has at that moment.
  const json customer = ask(
      driver, "create_customer",
      {{"opId", new_op()},
       {"data",
        {{"kind", "business"}, {"company_name", "Autohaus Roth"}, {"country_code", "DE"}}}})["ok"];
  ASSERT_TRUE(customer.is_object()) << customer;
  const json updated = ask(driver, "update_customer",
                           {{"opId", new_op()},
                            {"id", customer["id"]},
                            {"version", 1},
                            {"data",
                             {{"kind", "business"},
                              {"company_name", "Autohaus Roth GmbH"},
                              {"city", "Köln"},
                              {"country_code", "DE"}}}})["ok"];
  EXPECT_EQ(updated["version"], 2);
  // The city was only added by the update, so a hit shows that the search sees the new data, and
  // the lower-case term shows that case is ignored for "ö" words too.
  EXPECT_EQ(ask(driver, "list_customers", {{"search", "köln"}, {"includeArchived", false}})["ok"],
            json::array({updated}));

  const json vehicle = ask(driver, "create_vehicle",
                           {{"opId", new_op()},
                            {"data",
                             {{"customer_id", customer["id"]},
                              {"make", "BMW"},
                              {"registration_number", "K-RT 1"}}}})["ok"];
  const json job = ask(driver, "create_job",
                       {{"opId", new_op()},
                        {"data",
                         {{"customer_id", customer["id"]},
                          {"vehicle_id", vehicle["id"]},
                          {"damage_type", "Hagel"}}}})["ok"];
  ASSERT_EQ(job["status"], "anfrage") << job;
  const json moved =
      ask(driver, "change_job_status",
          {{"opId", new_op()}, {"id", job["id"]}, {"version", 1}, {"to", "besichtigung"}})["ok"];
  EXPECT_EQ(moved["status"], "besichtigung");
  const json rows = ask(driver, "list_jobs", json::object())["ok"];
  ASSERT_EQ(rows.size(), 1u);
  // The job was created after the rename, and the list shows the customer's new name.
  EXPECT_EQ(rows[0]["customer_name"], "Autohaus Roth GmbH");
  EXPECT_EQ(rows[0]["vehicle_label"], "BMW \u00b7 K-RT 1");

  // Version 2 is the customer's current version, so the refusal comes from the open job and not
  // from an outdated version.
  EXPECT_EQ(ask(driver, "set_customer_archived",
                {{"opId", new_op()},
                 {"id", customer["id"]},
                 {"version", 2},
                 {"archived", true}})["error"]["code"],
            "customer_has_open_jobs");
  const json history =
      ask(driver, "audit_trail", {{"entityType", "job"}, {"entityId", job["id"]}})["ok"];
  // One entry for creating the job and one for moving it, the oldest first, which is why the
  // change of status is at index 1.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1]["details"], (json{{"from", "anfrage"}, {"to", "besichtigung"}}));
  // Five changes succeeded with an opId: customer created and updated, vehicle created, job
  // created and moved. The refused archiving and the workspace set-up do not add to the number.
  EXPECT_EQ(ask(driver, "app_status", json::object())["ok"]["pending_sync_events"], 5);

  driver.close_input();
  EXPECT_EQ(driver.wait(), 0);
}

TEST(HeadlessDriver, ASecondDriverOnTheSameFolderGetsDatabaseInUse) {
  TempDir dir;
  ChildProcess first({KESTRULAN_HEADLESS, "--data-dir", dir.path().string()});
  first.write_line(R"({"id":1,"cmd":"app_status"})");
  // Waiting for this answer makes sure that the first driver has the database open before the
  // second one starts; otherwise either of them could win. The index 1 is the id of the request,
  // not a position.
  ASSERT_EQ(read_answers(first, 1)[1]["ok"]["state"], "needs_setup");

  ChildProcess second({KESTRULAN_HEADLESS, "--data-dir", dir.path().string()});
  second.write_line(R"({"id":1,"cmd":"app_status"})");
  second.write_line(R"({"id":2,"cmd":"initialize_workspace","args":{"input":["A","B","C"]}})");
  second.close_input();
  auto answers = read_answers(second, 2);
  EXPECT_EQ(second.wait(), 0);
  // app_status itself still succeeds and reports the trouble as a state, while a command that
  // needs the database fails with an error of its own.
  EXPECT_EQ(answers[1]["ok"]["state"], "error");
  EXPECT_EQ(answers[1]["ok"]["error"],
            (json{{"code", "database_in_use"},
                  {"fields", json::array()},
                  {"kind", "database"},
                  {"message", "the database is already open in another Kestrulan window"}}));
  EXPECT_EQ(answers[2]["error"]["code"], "database_unavailable");

  // Both processes wrote their start line to the same log.
  const std::string log = read_file(dir.file("logs") / "kestrulan.log");
  std::size_t starts = 0;
  // Continues one character after each hit, so the same start line is not counted twice.
  for (auto at = log.find(" started (linux"); at != std::string::npos;
       at = log.find(" started (linux", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 2u) << log;
  first.close_input();
  EXPECT_EQ(first.wait(), 0);
}

TEST(HeadlessDriver, ServesCommandsOverHttpOnLoopback) {
  TempDir dir;
  ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", dir.path().string(), "--serve", "0"});
  const auto banner = driver.read_line();
  ASSERT_TRUE(banner.has_value());
  ASSERT_TRUE(banner->starts_with("listening on http://127.0.0.1:")) << *banner;
  const auto port = static_cast<unsigned short>(std::stoi(banner->substr(banner->rfind(':') + 1)));

  // Over HTTP the command name is in the path and the body holds its arguments. The result is the
  // body itself, without the "ok" wrapper of the JSON lines.
  const auto status = http(port, "POST", "/ipc/app_status", "{}");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.headers.at("content-type"), "application/json");
  EXPECT_EQ(json::parse(status.body)["state"], "needs_setup");

  const auto created = http(port, "POST", "/ipc/initialize_workspace",
                            R"({"input":["Beulen PDR","Mia","Werkstatt"]})");
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(json::parse(created.body)["organization_name"], "Beulen PDR");

  // A command's own error and an unknown command both give status 400; the content type tells them
  // apart, JSON for the error object and plain text for a rejection.
  const auto again = http(port, "POST", "/ipc/initialize_workspace", R"({"input":["A","B","C"]})");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.headers.at("content-type"), "application/json");
  EXPECT_EQ(json::parse(again.body)["code"], "workspace_already_initialized");

  const auto unknown = http(port, "POST", "/ipc/nope", "{}");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.headers.at("content-type").starts_with("text/plain"));
  EXPECT_EQ(unknown.body, "Command nope not found");

  // The page comes from the front-end built into the program (none when the
  // build had no front-end), with the policy for this origin.
  const auto index = http(port, "GET", "/");
  if (index.status == 200) {
    EXPECT_TRUE(index.headers.at("content-type").starts_with("text/html"));
    EXPECT_NE(index.headers.at("content-security-policy")
                  .find("http://127.0.0.1:" + std::to_string(port)),
              std::string::npos);
  } else {
    EXPECT_EQ(index.status, 404);
  }
  // The target is sent exactly as written, without the path being tidied first as browsers and
  // many client libraries do, so the server itself has to deal with "..".
  EXPECT_EQ(http(port, "GET", "/../secret").status, 404);
  EXPECT_EQ(http(port, "GET", "/ipc/app_status").status, 405);

  // Pages of other origins are refused.
  const auto foreign =
      http(port, "POST", "/ipc/app_status", "{}", "Origin: http://example.com\r\n");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "Command app_status not allowed by ACL");

  // In this mode the test ends the driver with terminate() instead of closing its input, and
  // expects an orderly exit with code 0 all the same.
  driver.terminate();
  EXPECT_EQ(driver.wait(), 0);
}

TEST(HeadlessDriver, DeepNestingIsRefusedByEveryTransportAndTheDriverLivesOn) {
  constexpr auto kLimit = brenvolta_desktop_lib::transport::kMaxRequestNesting;
  std::string objects;
  // Each level adds five bytes in front and one behind, so the finished value is 100,000 * 6 + 4 =
  // 600,004 bytes long.
  for (int i = 0; i < 100'000; ++i) objects += R"({"a":)";
  objects += "null" + std::string(100'000, '}');
  // Each value goes in as a line's id, as a line's arguments and as an HTTP body.
  const std::pair<std::string, std::string> cases[] = {
      {"65,625 arrays", nested(65'625)},
      {"131,000 arrays", nested(131'000)},
      {"100,000 objects", objects},
      {"an argument of 100,000 arrays",
       R"({"includeArchived":false,"search":)" + nested(100'000) + "}"},
      {"just past the limit", nested(kLimit + 1)},
  };
  // Only the beginning is compared, because the column depends on where the limit is crossed in
  // each request.
  const std::string refused = "recursion limit exceeded at line 1 column ";

  TempDir lines_dir;
  ChildProcess lines({KESTRULAN_HEADLESS, "--data-dir", lines_dir.path().string()});
  TempDir http_dir;
  ServingDriver served(http_dir);
  ASSERT_NE(served.port, 0);
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    lines.write_line(R"({"id":)" + value + R"(,"cmd":"app_status"})");
    lines.write_line(R"({"id":1,"cmd":"list_customers","args":)" + value + "}");
    // Both lines are refused as a whole, so the second one also comes back with a null id although
    // it was sent with id 1. As the two answers are checked alike, their order does not matter.
    for (int i = 0; i < 2; ++i) {
      const auto line = lines.read_line();
      ASSERT_TRUE(line.has_value());
      const json answer = json::parse(*line);
      EXPECT_EQ(answer["id"], nullptr);
      EXPECT_TRUE(answer["rejected"].get<std::string>().starts_with(refused)) << answer;
    }
    // An ordinary request after each refusal shows that the same process is still running and
    // reading; the HTTP side is tested the same way below.
    EXPECT_EQ(ask(lines, "app_status", json::object())["ok"]["state"], "needs_setup");

    const auto answer = http(served.port, "POST", "/ipc/list_customers", value);
    EXPECT_EQ(answer.status, 400);
    EXPECT_TRUE(answer.body.starts_with(refused)) << answer.body.substr(0, 80);
    EXPECT_EQ(http(served.port, "POST", "/ipc/app_status", "{}").status, 200);
  }

  // Within the transport's limit the argument reader answers as always.
  const std::string deeper_than_an_argument =
      R"({"includeArchived":false,"search":)" + nested(kLimit - 10) + "}";
  const std::string reader_refusal =
      "invalid args `search` for command `list_customers`: recursion limit exceeded";
  EXPECT_EQ(ask(lines, "list_customers", json::parse(deeper_than_an_argument))["rejected"],
            reader_refusal);
  EXPECT_EQ(http(served.port, "POST", "/ipc/list_customers", deeper_than_an_argument).body,
            reader_refusal);

  lines.close_input();
  EXPECT_EQ(lines.wait(), 0);
  served.process.terminate();
  EXPECT_EQ(served.process.wait(), 0);
}

TEST(HeadlessDriver, HttpRefusesRepeatedHostOrOriginAndLengthsThatAreNotDigits) {
  TempDir dir;
  ServingDriver served(dir);
  ASSERT_NE(served.port, 0);
  const std::string own = "127.0.0.1:" + std::to_string(served.port);
  const std::string repeated = "repeated Host, Origin or Content-Length";
  struct Case {
    std::string headers;
    int status;
    std::string body;
  };
  // The first case is the correct request that the others vary. A good Host is tried both before
  // and after a foreign one, so taking either the first or the last would not be enough, and a
  // repeated Content-Length is refused even when both values agree. The last number is refused for
  // its size, since it is beyond the 64-bit range.
  const Case cases[] = {
      {"Host: " + own + "\r\nContent-Length: 2\r\n", 200, ""},
      {"Host: evil.example\r\nHost: " + own + "\r\nContent-Length: 2\r\n", 400, repeated},
      {"Host: " + own + "\r\nHost: evil.example\r\nContent-Length: 2\r\n", 400, repeated},
      {"Host: " + own + "\r\nOrigin: http://evil.example\r\nOrigin: http://" + own +
           "\r\nContent-Length: 2\r\n",
       400, repeated},
      {"Host: " + own + "\r\nContent-Length: 2\r\nContent-Length: 2\r\n", 400, repeated},
      {"Host: " + own + "\r\nContent-Length: 2abc\r\n", 400, "bad Content-Length"},
      {"Host: " + own + "\r\nContent-Length: +2\r\n", 400, "bad Content-Length"},
      {"Host: " + own + "\r\nContent-Length: -1\r\n", 400, "bad Content-Length"},
      {"Host: " + own + "\r\nContent-Length: 0x2\r\n", 400, "bad Content-Length"},
      {"Host: " + own + "\r\nContent-Length: 2 2\r\n", 400, "bad Content-Length"},
      {"Host: " + own + "\r\nContent-Length:\r\n", 400, "bad Content-Length"},
      {"Host: " + own + "\r\nContent-Length: 99999999999999999999\r\n", 400, "bad Content-Length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    // The requests are written by hand because http() adds its own Host and Content-Length. The
    // body "{}" is two bytes long, which makes 2 the one correct length.
    const auto answer = raw_http(served.port, "POST /ipc/app_status HTTP/1.1\r\n" + c.headers +
                                                  "Connection: close\r\n\r\n{}");
    EXPECT_EQ(answer.status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(answer.body, c.body);
    }
  }
  served.process.terminate();
  EXPECT_EQ(served.process.wait(), 0);
}

TEST(HeadlessDriver, HttpClosesStalledRequestsAndCapsConnections) {
  TempDir dir;
  // A short time-out keeps the test quick, but it must be long enough for the 64 connections to be
  // open together when the next request is made.
  ServingDriver served(dir, {"--read-timeout", "2000"});
  ASSERT_NE(served.port, 0);
  const std::string head =
      "POST /ipc/app_status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port) + "\r\n";
  // Connections that stop sending: halfway through the headers, halfway
  // through the body, or before the first byte.
  asio::io_context io;
  // Declared after io so that the sockets are destroyed before the context they use. They must
  // stay in the vector, since destroying one would close its connection and free a place. Growth
  // of the vector moves the sockets and leaves them connected.
  std::vector<asio::ip::tcp::socket> stalled;
  for (int i = 0; i < 64; ++i) {
    auto& socket = stalled.emplace_back(io);
    asio::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), served.port}, ec);
    ASSERT_FALSE(ec);
    if (i % 3 == 0) asio::write(socket, asio::buffer(head), ec);
    // Ten bytes are announced and two sent, so the server is left waiting for the other eight.
    // Connections with i % 3 == 2 send nothing at all.
    if (i % 3 == 1) asio::write(socket, asio::buffer(head + "Content-Length: 10\r\n\r\n{}"), ec);
  }
  // With 64 connections held open this is the 65th, and it gets an answer instead of being left to
  // wait.
  const auto refused = http(served.port, "POST", "/ipc/app_status", "{}");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "too many connections");

  // The server gives up on each of them after its read time-out.
  for (auto& socket : stalled) {
    // A closed connection counts as readable. Waiting for that first makes a server that never
    // closes fail the test, where read_some alone would block for ever.
    ASSERT_TRUE(wait_readable("the server closing a stalled connection", socket.native_handle()));
    char byte;
    asio::error_code ec;
    EXPECT_EQ(socket.read_some(asio::buffer(&byte, 1), ec), 0u);
    // Either ending is accepted, because a connection closed with unread bytes may be reset
    // instead of ended normally.
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  }
  // The server counts a connection free once it has closed it, a little
  // after the client sees it closed.
  EXPECT_TRUE(wait_until("the server answering again once the stalled connections closed", [&] {
    return http(served.port, "POST", "/ipc/app_status", "{}").status == 200;
  }));
  served.process.terminate();
  EXPECT_EQ(served.process.wait(), 0);
}

TEST(HeadlessDriver, LogoIsChosenAndClearedThroughQueuedDialogs) {
  TempDir dir;
  ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", dir.file("app").string()});
  ASSERT_TRUE(ask(driver, "initialize_workspace", {{"input", {"Beulen PDR", "Mia", "Werkstatt"}}})
                  .contains("ok"));
  const auto png = kestrulan_testing::png_file(24, 12);
  write_file(dir.file("logo.png"), std::string(png.begin(), png.end()));
  // The answer to a dialog has to be queued before the command that opens it. A cancelled dialog
  // is no error: the command succeeds with null.
  ask(driver, "test.queue_dialog", {{"cancel", true}});
  EXPECT_EQ(ask(driver, "choose_logo", json::object())["ok"], nullptr);
  ask(driver, "test.queue_dialog", {{"paths", {dir.file("logo.png").string()}}});
  const json logo = ask(driver, "choose_logo", json::object())["ok"];
  ASSERT_EQ(logo["media_type"], "image/png") << logo.dump();

  // There are no saved settings yet, so the expected version is null and the answer is the new
  // version, 1. The next change must name that 1 and gets 2.
  EXPECT_EQ(
      ask(driver, "update_document_settings",
          {{"opId", new_op()}, {"expectedVersion", nullptr}, {"settings", {{"logo", logo}}}})["ok"],
      1);
  const json image = ask(driver, "stored_image", {{"sha256", logo["sha256"]}});
  // Image bytes come back as text under a key of their own, ok_base64, in place of ok.
  ASSERT_TRUE(image.contains("ok_base64")) << image.dump();
  EXPECT_FALSE(image["ok_base64"].get<std::string>().empty());

  EXPECT_EQ(
      ask(driver, "update_document_settings",
          {{"opId", new_op()}, {"expectedVersion", 1}, {"settings", {{"logo", nullptr}}}})["ok"],
      2);
  // The same hash that was answered above is refused once the settings no longer name the logo.
  EXPECT_EQ(ask(driver, "stored_image", {{"sha256", logo["sha256"]}})["error"]["code"], "image");
  EXPECT_EQ(ask(driver, "get_document_settings", json::object())["ok"]["settings"]["logo"],
            nullptr);
  driver.close_input();
  EXPECT_EQ(driver.wait(), 0);
}

TEST(HeadlessDriver, OpenedDocumentsAreCopiedIntoTheDataFolder) {
  TempDir dir;
  const auto home = dir.file("home");
  std::filesystem::create_directory(home);
  // These must be set before the driver starts, since a process gets its environment at that
  // moment. Cache and configuration point inside the home folder, so a single look at that folder
  // later covers the three of them.
  const ScopedEnv env[] = {{"HOME", home.string()},
                           {"XDG_CACHE_HOME", (home / "cache").string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()}};
  const auto data = dir.file("app");
  const std::string pdf = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";
  write_file(dir.file("Gutachten.pdf"), pdf);

  ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", data.string()});
  ASSERT_TRUE(ask(driver, "initialize_workspace", {{"input", {"Beulen PDR", "Mia", "Werkstatt"}}})
                  .contains("ok"));
  const json customer = ask(
      driver, "create_customer",
      {{"opId", new_op()},
       {"data", {{"kind", "individual"}, {"last_name", "Huber"}, {"country_code", "DE"}}}})["ok"];
  const json job = ask(driver, "create_job",
                       {{"opId", new_op()}, {"data", {{"customer_id", customer["id"]}}}})["ok"];
  ask(driver, "test.queue_dialog", {{"paths", {dir.file("Gutachten.pdf").string()}}});
  const json document = ask(driver, "upload_case_document", {{"jobId", job["id"]}})["ok"];
  ASSERT_TRUE(document.contains("id")) << document.dump();
  EXPECT_EQ(ask(driver, "open_case_document", {{"id", document["id"]}})["ok"], nullptr);
  // An opener made to fail answers the command with its text until it is let open again.
  ask(driver, "test.fail_opener", {{"failure", "no application for application/pdf"}});
  const json refused = ask(driver, "open_case_document", {{"id", document["id"]}});
  EXPECT_EQ(refused["error"]["code"], "open_failed") << refused.dump();
  EXPECT_EQ(refused["error"]["message"], "no application for application/pdf") << refused.dump();
  ask(driver, "test.fail_opener", json::object());
  EXPECT_EQ(ask(driver, "open_case_document", {{"id", document["id"]}})["ok"], nullptr);
  const json opened = ask(driver, "test.opened", json::object())["ok"];
  driver.close_input();
  EXPECT_EQ(driver.wait(), 0);

  // The copy is named after the document's id and not after the uploaded file; only the extension
  // remains.
  const auto copy = data / "cache" / "documents" / (document["id"].get<std::string>() + ".pdf");
  // Two entries for three attempts: the one that was made to fail is not recorded, and both
  // successful ones used the same copy.
  EXPECT_EQ(opened, json::array({copy.string(), copy.string()}));
  EXPECT_EQ(read_file(copy), pdf);
  // Nothing was written into the user's folders, and nothing beside the data
  // folder but the uploaded file.
  EXPECT_TRUE(std::filesystem::is_empty(home));
  // A set is compared because directory_iterator gives its entries in no fixed order.
  std::set<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    beside.insert(entry.path().filename().string());
  }
  EXPECT_EQ(beside, (std::set<std::string>{"app", "home", "Gutachten.pdf"}));
}

namespace {

// The driver against the update service `server` with the key of `signer`.
std::vector<std::string> updating_driver(const TempDir& dir, const UpdateServer& server,
                                         const TestSigner& signer) {
  return {KESTRULAN_HEADLESS,         "--data-dir",
          dir.file("app").string(),   "--update-endpoint",
          server.url("/latest.json"), "--update-public-key",
          signer.public_key()};
}

// The service's manifest offers version 0.5.0 as the package /k.tar.gz for
// both targets.
void offer_update(UpdateServer& server) {
  json platforms = json::object();
  // Both architectures are offered so that the driver finds a package for its own on either.
  for (const char* target : {"linux-x86_64", "linux-aarch64"}) {
    platforms[target] = {{"url", server.url("/k.tar.gz")}, {"signature", "c2ln"}};
  }
  server.route("/latest.json",
               {{"body", json{{"version", "0.5.0"}, {"platforms", platforms}}.dump()}});
}

}  // namespace

// The driver asks the update service it is given, trusting the system's
// certificate authorities (here the test's own, through SSL_CERT_FILE).
// Checks that wait on a silent service, as many as may wait at once (more
// than the driver's workers, whatever the machine), hold up no other command.
TEST(HeadlessDriver, UpdateChecksAskTheGivenServiceAndHoldUpNoOtherCommand) {
  constexpr std::size_t kWorkers = 2;
  // Keeps the test meaningful: if no more checks could wait than there are workers, it would not
  // show that waiting checks leave the workers free.
  static_assert(brenvolta_desktop_lib::Runtime::kWaitingThreads > kWorkers);
  TempDir dir;
  UpdateServer server(dir.file("server"));
  ASSERT_TRUE(server.ready()) << "the update server did not start";
  // Has to come before the driver is started, which takes the variable over with its environment.
  const ScopedEnv authorities("SSL_CERT_FILE", server.ca_bundle().string());
  const TestSigner signer;
  auto command = updating_driver(dir, server, signer);
  command.insert(command.end(), {"--workers", std::to_string(kWorkers)});
  ChildProcess driver(command);
  ASSERT_TRUE(ask(driver, "initialize_workspace", {{"input", {"Beulen PDR", "Mia", "Werkstatt"}}})
                  .contains("ok"));
  EXPECT_EQ(ask(driver, "update_status", json::object())["ok"]["configured"], true);

  offer_update(server);
  // The manifest has no date and no notes, and both are reported as null instead of being left
  // out.
  EXPECT_EQ(ask(driver, "check_for_update", json::object())["ok"],
            (json{{"version", "0.5.0"}, {"date", nullptr}, {"notes", nullptr}}));

  server.route("/latest.json", {{"silent", true}});
  const std::size_t checks = brenvolta_desktop_lib::Runtime::kWaitingThreads;
  for (std::size_t i = 0; i < checks; ++i) {
    // Sent without reading an answer, as ask would wait for one that does not come. Ids from 1000
    // keep these requests apart from those of ask.
    send_request(driver, 1000 + i, "check_for_update", json::object());
  }
  // The one extra request is the check that was answered above. Waiting here makes sure that the
  // silent checks are really under way before the other commands are tried.
  server.wait_for_requests(checks + 1);
  EXPECT_EQ(server.requests().size(), checks + 1) << "not every check reached the service";
  std::filesystem::create_directories(dir.file("backups"));
  EXPECT_TRUE(
      ask(driver, "test.queue_dialog", {{"paths", {dir.file("backups").string()}}}).contains("ok"));
  // ask reads the next line of output, so this also shows that the backup was answered ahead of
  // the checks sent before it.
  const json backup = ask(driver, "create_backup", json::object());
  EXPECT_TRUE(backup["ok"].contains("directory")) << backup;

  // Ending the service ends the waits.
  server.stop();
  const auto answers = read_answers(driver, checks);
  ASSERT_EQ(answers.size(), checks);
  for (const auto& [id, answer] : answers) {
    EXPECT_EQ(answer["error"]["code"], "update_server_unreachable") << answer;
  }
}

// Closing the input closes the driver as the program closes: checks that
// wait on a silent service are stopped, those queued behind them fail
// without asking the service, every one is answered, and the process is
// gone within seconds, long before any time-out of the checks.
TEST(HeadlessDriver, ClosingAnswersEveryCheckAsStoppedAndAsksTheServiceNoMore) {
  TempDir dir;
  UpdateServer server(dir.file("server"));
  ASSERT_TRUE(server.ready()) << "the update server did not start";
  const ScopedEnv authorities("SSL_CERT_FILE", server.ca_bundle().string());
  const TestSigner signer;
  server.route("/latest.json", {{"silent", true}});
  ChildProcess driver(updating_driver(dir, server, signer));
  const std::size_t waiting = brenvolta_desktop_lib::Runtime::kWaitingThreads;
  const std::size_t queued = 8;
  for (std::size_t i = 0; i < waiting + queued; ++i) {
    send_request(driver, i, "check_for_update", json::object());
  }
  // Without this wait the input could be closed before the first checks reached the service, and
  // the number of requests compared at the end would depend on timing.
  server.wait_for_requests(waiting);
  ASSERT_EQ(server.requests().size(), waiting) << "not every waiting check reached the service";

  ASSERT_TRUE(closes_within(driver, dir.file("app")));
  // Asks for one answer more than expected, so that a check answered twice or a stray line would
  // not go unnoticed.
  const auto answers = read_answers(driver, waiting + queued + 1);
  EXPECT_EQ(answers.size(), waiting + queued);
  for (const auto& [id, answer] : answers) {
    EXPECT_EQ(answer["error"]["code"], "update_server_unreachable") << answer;
    EXPECT_EQ(answer["error"]["message"], "the request for " + server.url("/latest.json") +
                                              " was stopped because the program is closing")
        << answer;
  }
  // The number has not grown since before the closing, so the eight queued checks failed without a
  // request of their own, though with the same message as the stopped ones.
  EXPECT_EQ(server.requests().size(), waiting);
}

// Commands that do not wait on the network, sent just before the end of
// input, run to their end and are answered before the driver ends.
TEST(HeadlessDriver, ClosingAnswersTheCommandsSentBeforeIt) {
  TempDir dir;
  const auto png = kestrulan_testing::png_file(24, 12);
  write_file(dir.file("logo.png"), std::string(png.begin(), png.end()));
  ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", dir.file("app").string()});
  ASSERT_TRUE(ask(driver, "initialize_workspace", {{"input", {"Beulen PDR", "Mia", "Werkstatt"}}})
                  .contains("ok"));
  // One dialog answers the logo; the others find none and are closed.
  ASSERT_TRUE(ask(driver, "test.queue_dialog", {{"paths", {dir.file("logo.png").string()}}})
                  .contains("ok"));
  constexpr std::size_t kChoices = 20;
  for (std::size_t i = 0; i < kChoices; ++i) {
    send_request(driver, i, "choose_logo", json::object());
  }
  ASSERT_TRUE(closes_within(driver, dir.file("app")));
  const auto answers = read_answers(driver, kChoices + 1);
  ASSERT_EQ(answers.size(), kChoices);
  // Which of the 20 requests gets the queued file is left open, so the test counts the logos
  // instead of expecting one under a certain id. The others succeed with null, as after a
  // cancelled dialog.
  std::size_t logos = 0;
  for (const auto& [id, answer] : answers) {
    ASSERT_TRUE(answer.contains("ok")) << answer;
    if (!answer["ok"].is_null()) {
      EXPECT_EQ(answer["ok"]["media_type"], "image/png") << answer;
      ++logos;
    }
  }
  EXPECT_EQ(logos, 1u);
}

// A package that trickles in just fast enough never to stall (2 KiB a
// second, some 100 s for the whole) is aborted when the driver closes; the
// log says why the download failed.
TEST(HeadlessDriver, ClosingAbortsATricklingDownload) {
  TempDir dir;
  UpdateServer server(dir.file("server"));
  ASSERT_TRUE(server.ready()) << "the update server did not start";
  const ScopedEnv authorities("SSL_CERT_FILE", server.ca_bundle().string());
  const TestSigner signer;
  // 200,000 bytes in pieces of 2048 make 98 pieces, so with a pause of a second for each the
  // download cannot finish by itself before the driver is closed.
  server.serve("/k.tar.gz", std::string(200'000, 'k'), {{"chunk", 2048}, {"delay", 1}});
  offer_update(server);
  ChildProcess driver(updating_driver(dir, server, signer));
  ASSERT_TRUE(ask(driver, "initialize_workspace", {{"input", {"Beulen PDR", "Mia", "Werkstatt"}}})
                  .contains("ok"));
  driver.write_line(R"({"id":"install","cmd":"install_update","args":{}})");
  // The second request is the package. Closing after the first one alone could stop the reading of
  // the manifest instead, and the message would name the other address.
  server.wait_for_requests(2);
  ASSERT_EQ(server.requests(), (std::vector<std::string>{"/latest.json", "/k.tar.gz"}));

  ASSERT_TRUE(closes_within(driver, dir.file("app")));
  const std::string stopped =
      "the request for " + server.url("/k.tar.gz") + " was stopped because the program is closing";
  const auto answers = read_answers(driver, 1);
  ASSERT_EQ(answers.count("install"), 1u);
  // A stopped installation has a code of its own, unlike the stopped checks, which report
  // update_server_unreachable; the message is worded the same way.
  EXPECT_EQ(answers.at("install")["error"]["code"], "update_failed");
  EXPECT_EQ(answers.at("install")["error"]["message"], stopped);
  const std::string log = read_file(dir.file("app") / "logs" / "kestrulan.log");
  // The text in the log must equal the message in the answer up to the end of the line, so nothing
  // may be added after it.
  EXPECT_NE(log.find(" ERROR update: " + stopped + "\n"), std::string::npos) << log;
}
