/*
 * Drives check_for_update and install_update through the command table against a local https
 * server, with manifests and signed packages made on the spot. An installation asks for the
 * manifest, backs up the database, downloads and checks the package, replaces the program files
 * and restarts, sending progress events on the way. The tests stop this chain at different stages
 * and look at what was left behind: requests, backups, events, program files, database state and
 * restarts. Server, key pair and folders belong to the fixture; events may arrive while a test
 * reads them, so a mutex guards the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_desktop/commands/system.hpp>
#include <brenvolta_desktop/diagnostics.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <kestrulan_testing/wait_until.hpp>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "update_server.hpp"
#include "update_support.hpp"

using brenvolta_desktop_lib::dispatch::Answer;
using nlohmann::json;
namespace fs = std::filesystem;
namespace updater = brenvolta_desktop_lib::updater;

namespace {

json update_error(const std::string& code, const std::string& message) {
  return {{"code", code}, {"fields", json::array()}, {"kind", "update"}, {"message", message}};
}

// Compared as text, which also fixes the order of the keys. By the install phase `downloaded` and
// `total` are both the package size.
std::string install_event(std::size_t size) {
  return R"({"phase":"install","downloaded":)" + std::to_string(size) + R"(,"total":)" +
         std::to_string(size) + "}";
}

// The whole command table with a real update service on 127.0.0.1, a key
// pair made for the test, and an installed program folder to update.
class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands() : server(work.file("server")) {
    program = work.file("opt/kestrulan");
    fs::create_directories(program / "bin");
    fs::create_directories(program / "share" / "kestrulan");
    write_file(program / "bin" / "kestrulan", "0.4.0");
    prepare(h);
    h.platform.set_event_listener(
        [this](std::string_view event, const nlohmann::ordered_json& payload) {
          std::lock_guard guard(events_mutex);
          events.push_back({{"event", std::string(event)}, {"payload", payload}});
        });
  }

  // The application folder, the update service and the program folder of
  // `harness`.
  void prepare(CommandHarness& harness) const {
    // A second harness prepared this way updates the same program folder but keeps its application
    // data, and so its backups, in a folder of its own.
    harness.platform.set_app_data_dir(harness.dir.path());
    harness.platform.set_updater_config(config(server.url("/latest.json")));
    harness.platform.set_install_target(updater::InstallTarget{program, "bin/kestrulan"});
  }

  void SetUp() override {
    // ASSERT returns from the function, which a constructor does not allow, so the check sits
    // here; when it fails, the test body is skipped.
    ASSERT_TRUE(server.ready()) << "the update server did not start";
    h.initialize();
  }

  updater::UpdaterConfig config(const std::string& endpoint) const {
    // The platform name is fixed, whatever machine runs the test, and matches the one `publish`
    // offers. The bundle makes the client trust the test server's certificate.
    return {.endpoint = endpoint,
            .public_key = signer.public_key(),
            .targets = {"linux-x86_64"},
            .ca_bundle = server.ca_bundle()};
  }

  // Offers `version` with `package` signed by `by` for `signed_version`.
  void offer(const std::string& version, const std::string& package, const TestSigner& by,
             const std::string& signed_version, json package_route = {}) {
    // `version` goes into the manifest and the address, `signed_version` into the signature's
    // comment; passing two different ones makes a package that is properly signed for another
    // release.
    server.serve("/kestrulan-" + version + ".tar.gz", package, std::move(package_route));
    publish(version, by.sign(package, TestSigner::comment_for(signed_version)));
  }
  void offer(const std::string& version) { offer(version, release_package(), signer, version); }
  void publish(const std::string& version, const std::string& signature) {
    server.route("/latest.json",
                 {{"body", json{{"version", version},
                                {"notes", "Neue Funktionen"},
                                {"pub_date", "2026-12-01T09:30:00.5Z"},
                                {"platforms",
                                 {{"linux-x86_64",
                                   {{"url", server.url("/kestrulan-" + version + ".tar.gz")},
                                    {"signature", signature}}}}}}
                               .dump()}});
  }

  // A program of bytes that do not compress, so the package comes in many
  // chunks.
  static std::string new_program() {
    std::string bytes(100'000, '\0');
    // A fixed start value gives the same bytes at every call, which the tests rely on when they
    // build the package again to compare contents and sizes. The start must not be zero, since
    // shifts and xors would then yield nothing but zeros.
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<char>(state);
    }
    return bytes;
  }
  static std::string release_package() {
    return package_of({{"bin/kestrulan", new_program(), '0', "", 0755},
                       {"share/kestrulan/THIRD_PARTY_NOTICES.txt", "notices 0.4.1"}});
  }

  std::vector<nlohmann::ordered_json> taken_events() {
    std::lock_guard guard(events_mutex);
    return events;
  }

  std::vector<fs::path> pre_update_backups() const { return pre_update_backups(h); }
  static std::vector<fs::path> pre_update_backups(const CommandHarness& harness) {
    std::vector<fs::path> out;
    // With the error code given, a folder that does not exist yields an empty list instead of an
    // exception; the tests count on that where no backup was made.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(harness.dir.file("backups/vor-update"), ec)) {
      out.push_back(entry.path());
    }
    return out;
  }

  bool database_open() { return h.json("app_status")["state"] == "ready"; }

  // The server's files lie in a folder under `work`, so `work` must be declared before it: members
  // are built in this order and destroyed in reverse.
  TempDir work;
  CommandHarness h;
  TestSigner signer;
  UpdateServer server;
  fs::path program;
  std::mutex events_mutex;
  std::vector<nlohmann::ordered_json> events;
};

}  // namespace

TEST_F(UpdateCommands, CheckForUpdate) {
  struct Case {
    std::string name;
    json manifest_route;
    json answer;
  };
  // A check does not fetch the package: nothing is served at this address, and the signature need
  // not match anything. The fields stand at the top level here, while `publish` uses the form with
  // `platforms`.
  const auto manifest = [&](json fields) {
    fields["url"] = server.url("/k.tar.gz");
    fields["signature"] = "c2ln";
    return json{{"body", fields.dump()}};
  };
  // By the rules of semantic versioning a pre-release comes before its release, so 0.4.0-rc.1 is
  // older than the running 0.4.0 while 0.4.1-beta.1 is newer. The date is answered in whole Unix
  // seconds: 09:30:00.9 becomes 1796117400, the fraction dropped. The oversize manifest is two
  // bytes long, but its declared 2000000 already exceeds the limit of 1048576.
  const Case cases[] = {
      {"204", {{"status", 204}}, nullptr},
      {"same version", manifest({{"version", "0.4.0"}}), nullptr},
      {"pre-release of the running version", manifest({{"version", "0.4.0-rc.1"}}), nullptr},
      {"older", manifest({{"version", "0.3.9"}}), nullptr},
      {"pre-release of the next version",
       manifest({{"version", "0.4.1-beta.1"}}),
       {{"version", "0.4.1-beta.1"}, {"date", nullptr}, {"notes", nullptr}}},
      {"with date and notes",
       manifest({{"version", "0.5.0"}, {"notes", "Neu"}, {"pub_date", "2026-12-01T09:30:00.9Z"}}),
       {{"version", "0.5.0"}, {"date", 1796117400}, {"notes", "Neu"}}},
      {"only other platforms",
       {{"body",
         json{{"version", "0.5.0"},
              {"platforms", {{"darwin-x86_64", {{"url", "https://u/k"}, {"signature", "s"}}}}}}
             .dump()}},
       update_error("update_server_unreachable",
                    "the update manifest offers no package for the platforms linux-x86_64")},
      {"server error",
       {{"status", 500}, {"body", "down"}},
       update_error("update_server_unreachable",
                    "the update service answered with status 500 Internal Server Error")},
      {"redirect to http",
       {{"status", 302}, {"headers", {{"Location", server.http_url("/x")}}}},
       update_error("update_server_unreachable", server.url("/latest.json") + " redirects to " +
                                                     server.http_url("/x") +
                                                     ", which is not an https address")},
      {"oversize manifest",
       {{"body", "{}"}, {"no_length", true}, {"headers", {{"Content-Length", "2000000"}}}},
       update_error("update_server_unreachable", "the answer of " + server.url("/latest.json") +
                                                     " is larger than 1048576 bytes")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/latest.json", c.manifest_route);
    EXPECT_EQ(h.json("check_for_update"), c.answer);
  }
  EXPECT_TRUE(taken_events().empty());
}

TEST_F(UpdateCommands, AddressesThatAreRefused) {
  struct Case {
    std::string endpoint;
    std::string message;
  };
  const Case cases[] = {
      {"", "no update service address is configured"},
      {server.http_url("/latest.json"),
       "the update service address must use https: " + server.http_url("/latest.json")},
      {"updates.example/latest.json", "Bad scheme: updates.example/latest.json"},
  };
  // Both commands must stop at the address itself. The checks after the loop cover all cases
  // together: no request reached the server, no event was sent and no backup written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    h.platform.set_updater_config(config(c.endpoint));
    EXPECT_EQ(h.json("check_for_update"), update_error("update_failed", c.message));
    EXPECT_EQ(h.json("install_update"), update_error("update_failed", c.message));
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(taken_events().empty());
  EXPECT_TRUE(pre_update_backups().empty());
}

TEST_F(UpdateCommands, AServerOutsideTheTrustedAuthoritiesIsNotAsked) {
  offer("0.4.1");
  auto untrusting = config(server.url("/latest.json"));
  // Without the bundle the client does not know the authority that signed the server's
  // certificate. The TLS handshake fails before a request is sent, so the server's list stays
  // empty, and without a manifest the installation does not get as far as the backup.
  untrusting.ca_bundle.reset();
  h.platform.set_updater_config(untrusting);
  const auto answer = h.json("install_update");
  EXPECT_EQ(answer["kind"], "update");
  EXPECT_EQ(answer["code"], "update_server_unreachable");
  EXPECT_NE(answer["message"].get<std::string>().find("certificate"), std::string::npos) << answer;
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(pre_update_backups().empty());
}

TEST_F(UpdateCommands, InstallsAfterTheBackupWithProgressInOrder) {
  offer("0.4.1");
  const std::string package = release_package();
  EXPECT_EQ(h.call("install_update"), Answer::null());

  EXPECT_EQ(h.platform.restarts(), 1);
  EXPECT_EQ(read_file(program / "bin" / "kestrulan"), new_program());
  EXPECT_EQ(read_file(program / "share" / "kestrulan" / "THIRD_PARTY_NOTICES.txt"),
            "notices 0.4.1");
  const auto backups = pre_update_backups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(fs::exists(backups[0] / "manifest.json"));

  const auto sent = taken_events();
  ASSERT_GE(sent.size(), 3u);
  for (const auto& event : sent) EXPECT_EQ(event["event"], "update-progress");
  EXPECT_EQ(sent.front()["payload"].dump(), R"({"phase":"backup","downloaded":0,"total":null})");
  std::uint64_t before = 0;
  // First and last event are left out, being backup and install. What lies between must be
  // downloads that grow strictly, each with the full total, until the last one reaches the package
  // size.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    const auto& payload = sent[i]["payload"];
    EXPECT_EQ(payload["phase"], "download");
    EXPECT_EQ(payload["total"], package.size());
    EXPECT_GT(payload["downloaded"].get<std::uint64_t>(), before);
    before = payload["downloaded"];
  }
  EXPECT_EQ(before, package.size());
  EXPECT_EQ(sent.back()["payload"].dump(), install_event(package.size()));
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"/latest.json", "/kestrulan-0.4.1.tar.gz"}));
}

TEST_F(UpdateCommands, DownloadWithoutContentLength) {
  offer("0.4.1", release_package(), signer, "0.4.1", {{"no_length", true}, {"chunk", 4096}});
  EXPECT_EQ(h.call("install_update"), Answer::null());
  const auto sent = taken_events();
  // backup, 25 chunks of 4096 bytes or more, install
  ASSERT_GE(sent.size(), 4u);
  // Without a Content-Length the total is unknown until the end: null in each download event, the
  // real size in the install event.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) EXPECT_EQ(sent[i]["payload"]["total"], nullptr);
  EXPECT_EQ(sent.back()["payload"].dump(), install_event(release_package().size()));
}

TEST_F(UpdateCommands, RefusedDownloadsKeepTheDatabaseOpenAndTheBackup) {
  TestSigner stranger;
  const std::string package = release_package();
  std::string tampered = package;
  tampered[tampered.size() / 2] ^= 1;
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  };
  // Each row makes one thing wrong and leaves the rest in order, so the message names the check
  // that refused it. The signatures in the second and third rows are made with the right key and
  // are refused for their comment alone. 300000000 is over the limit of 268435456 bytes, which is
  // 256 * 1024 * 1024.
  const Case cases[] = {
      {"another key", [&] { offer("0.4.1", package, stranger, "0.4.1"); },
       "the package was signed with another key than the update public key"},
      {"another signed version", [&] { offer("0.4.1", package, signer, "0.4.2"); },
       "the package signature does not name the version 0.4.1"},
      {"no signed version",
       [&] {
         server.serve("/kestrulan-0.4.1.tar.gz", package);
         publish("0.4.1", signer.sign(package, "timestamp:1765843200"));
       },
       "the package signature does not name the version 0.4.1"},
      {"bad signature",
       [&] {
         server.serve("/kestrulan-0.4.1.tar.gz", tampered);
         publish("0.4.1", signer.sign(package, TestSigner::comment_for("0.4.1")));
       },
       "the package signature does not match the package"},
      {"404",
       [&] {
         offer("0.4.1");
         server.route("/kestrulan-0.4.1.tar.gz", {{"status", 404}, {"body", "gone"}});
       },
       "Download request failed with status: 404 Not Found"},
      {"redirect to http",
       [&] {
         offer("0.4.1");
         server.route("/kestrulan-0.4.1.tar.gz",
                      {{"status", 301}, {"headers", {{"Location", server.http_url("/k.tar.gz")}}}});
       },
       server.url("/kestrulan-0.4.1.tar.gz") + " redirects to " + server.http_url("/k.tar.gz") +
           ", which is not an https address"},
      {"oversize package",
       [&] {
         offer("0.4.1", package, signer, "0.4.1",
               {{"no_length", true}, {"headers", {{"Content-Length", "300000000"}}}});
       },
       "the answer of " + server.url("/kestrulan-0.4.1.tar.gz") +
           " is larger than 268435456 bytes"},
  };
  std::size_t backups = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(h.json("install_update"), update_error("update_failed", c.message));
    EXPECT_TRUE(database_open());
    // Each refused attempt has already written its backup, but at most three are kept: the counts
    // run 1, 2, 3, 3, 3, 3, 3 over the seven cases.
    EXPECT_EQ(pre_update_backups().size(), std::min<std::size_t>(++backups, 3));
    EXPECT_EQ(read_file(program / "bin" / "kestrulan"), "0.4.0");
    EXPECT_EQ(h.platform.restarts(), 0);
    const auto sent = taken_events();
    ASSERT_FALSE(sent.empty());
    // The event list grows across the cases; its last entry is from the current one, and a refused
    // package must not reach the install phase.
    EXPECT_NE(sent.back()["payload"]["phase"], "install");
  }
}

TEST_F(UpdateCommands, AFailedInstallationReopensTheDatabase) {
  // The package is properly signed, so it passes the download checks and fails while it is being
  // installed. Its first entry is a valid program file, and yet the old program must still be
  // there afterwards: the bad second entry keeps the first one out too.
  const std::string escaping =
      package_of({{"bin/kestrulan", "new", '0', "", 0755}, {"share/../../../outside", "x"}});
  offer("0.4.1", escaping, signer, "0.4.1");
  EXPECT_EQ(h.json("install_update"),
            update_error("update_failed",
                         "the update package entry share/../../../outside leaves the folder"));
  EXPECT_TRUE(database_open());
  EXPECT_EQ(read_file(program / "bin" / "kestrulan"), "0.4.0");
  EXPECT_EQ(h.platform.restarts(), 0);
  EXPECT_EQ(taken_events().back()["payload"]["phase"], "install");
}

TEST_F(UpdateCommands, OneInstallationAtATime) {
  // At 8192 bytes every 0.05 s the package of about 100000 bytes takes some 13 chunks, roughly 0.6
  // s, which leaves time for the second command.
  offer("0.4.1", release_package(), signer, "0.4.1", {{"chunk", 8192}, {"delay", 0.05}});
  h.dispatcher.dispatch({"install_update", json::object(), h.log.responder("install_update")});
  // The backup event comes first, so a second event means that the download is running.
  ASSERT_TRUE(
      wait_until("the first installation's download", [&] { return taken_events().size() >= 2; }));
  EXPECT_EQ(h.json("install_update"),
            update_error("update_failed", "an update is already being installed"));
  EXPECT_EQ(h.log.wait_for(3).back(), Answer::null());
  EXPECT_EQ(h.platform.restarts(), 1);
  EXPECT_EQ(pre_update_backups().size(), 1u);
}

// A service that never answers or trickles two bytes a second ends the
// check at its time-out and the download when it falls below its least
// speed; shortened here to one second each.
TEST_F(UpdateCommands, AStalledServiceEndsTheCheckAndTheDownload) {
  auto quick = config(server.url("/latest.json"));
  // The manifest has a limit on its whole time, the package a least speed. At two bytes a second
  // the 4096-byte manifest would take 2048 s, so it runs out of time although data keeps coming,
  // and for the package two bytes a second is far below the 1024 asked for.
  quick.timeouts = {.manifest = std::chrono::milliseconds(1000),
                    .package_bytes_per_second = 1024,
                    .package_stall = std::chrono::seconds(1)};
  h.platform.set_updater_config(quick);
  const json trickle = {{"chunk", 2}, {"delay", 1}};
  const std::string long_manifest(4096, ' ');
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string command;
    std::string code;
    std::string message_start;  // the transfer's own text
  };
  const Case cases[] = {
      {"silent manifest",
       [&] {
         server.route("/latest.json", {{"silent", true}});
       },
       "check_for_update", "update_server_unreachable", "Operation timed out after"},
      {"trickling manifest",
       [&] {
         json route = trickle;
         route["body"] = long_manifest;
         server.route("/latest.json", route);
       },
       "check_for_update", "update_server_unreachable", "Operation timed out after"},
      {"silent package",
       [&] {
         offer("0.4.1");
         server.route("/kestrulan-0.4.1.tar.gz", {{"silent", true}});
       },
       "install_update", "update_failed", "Operation too slow"},
      {"trickling package", [&] { offer("0.4.1", release_package(), signer, "0.4.1", trickle); },
       "install_update", "update_failed", "Operation too slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const json answer = h.json(c.command);
    EXPECT_EQ(answer["kind"], "update") << answer;
    EXPECT_EQ(answer["code"], c.code) << answer;
    // The rest of the time-out text holds measured times and byte counts, which can differ from
    // run to run.
    EXPECT_TRUE(answer["message"].get<std::string>().starts_with(c.message_start)) << answer;
    EXPECT_TRUE(database_open());
  }
  EXPECT_EQ(h.platform.restarts(), 0);
  EXPECT_EQ(read_file(program / "bin" / "kestrulan"), "0.4.0");
}

// Checks that wait on a silent service, as many as may wait at once (more
// than the harness's workers), leave the workers free: a backup is answered
// meanwhile.
TEST_F(UpdateCommands, WaitingChecksHoldUpNoOtherCommand) {
  // The checks end only when the service does: a time-out of theirs
  // before the backup's answer would be the machine's pace.
  auto slow = config(server.url("/latest.json"));
  slow.timeouts.manifest = kestrulan_testing::kTestLimit;
  h.platform.set_updater_config(slow);
  server.route("/latest.json", {{"silent", true}});
  const std::size_t earlier = h.log.answers().size();
  const std::size_t checks = brenvolta_desktop_lib::Runtime::kWaitingThreads;
  for (std::size_t i = 0; i < checks; ++i) {
    h.dispatcher.dispatch(
        {"check_for_update", json::object(), h.log.responder("check_for_update")});
  }
  // Until every check is at the service, or has answered without reaching it.
  wait_until("every check at the update server", [&] {
    return server.requests().size() >= checks || h.log.answers().size() >= earlier + checks;
  });
  EXPECT_EQ(server.requests().size(), checks) << "not every check reached the service";

  h.platform.queue_dialog({{work.file("backups").string()}});
  fs::create_directories(work.file("backups"));
  h.dispatcher.dispatch({"create_backup", json::object(), h.log.responder("create_backup")});
  const auto first = h.log.wait_for(earlier + 1);
  ASSERT_EQ(first.size(), earlier + 1);
  // The first answer after the checks were sent has to be the backup's, told by `directory`, which
  // an error answer does not have. A check's answer here would mean that the backup had to wait.
  EXPECT_TRUE(json::parse(first.back().body).contains("directory")) << first.back().body;

  // Ending the service ends the waits.
  server.stop();
  const auto answers = h.log.wait_for(earlier + checks + 1);
  ASSERT_EQ(answers.size(), earlier + checks + 1);
  // Index `earlier` is the backup's answer; the checks' answers follow it, and each must report
  // the lost service.
  for (std::size_t i = earlier + 1; i < answers.size(); ++i) {
    EXPECT_EQ(json::parse(answers[i].body)["code"], "update_server_unreachable");
  }
}

TEST_F(UpdateCommands, NothingToInstall) {
  server.route("/latest.json", {{"status", 204}});
  // check_for_update answers null for the same 204, while an installation has to report it as an
  // error. The manifest is asked for first, so neither an event nor a backup comes of it.
  EXPECT_EQ(h.json("install_update"), update_error("no_update", "no update available"));
  EXPECT_TRUE(taken_events().empty());
  EXPECT_TRUE(pre_update_backups().empty());
}

TEST_F(UpdateCommands, WithoutOpenDatabaseNothingIsDownloaded) {
  offer("0.4.1");
  h.state->close();
  EXPECT_EQ(h.json("install_update"), (json{{"code", "database_unavailable"},
                                            {"fields", json::array()},
                                            {"kind", "unavailable"},
                                            {"message", "database is not open"}}));
  // The backup event goes out before the backup is tried, so it is the one event here. The
  // manifest had been fetched by then, while the package was not requested: without a backup
  // nothing is downloaded.
  const auto sent = taken_events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["payload"]["phase"], "backup");
  EXPECT_FALSE(fs::exists(h.dir.file("backups/vor-update")));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/latest.json"});
}

TEST_F(UpdateCommands, TheBackupStepWithoutOpenDatabaseWritesNothing) {
  h.state->close();
  // Calls the step directly, without manifest or server. Even the outer `backups` folder must be
  // missing afterwards, so the open database is checked before any folder is made.
  const auto written = brenvolta_desktop_lib::commands::system::backup_before_update(
      *h.state, h.dir.file("backups/vor-update"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, "database_unavailable");
  EXPECT_FALSE(fs::exists(h.dir.file("backups")));
}

namespace {

// Requests the stop of `harness`'s runtime once its installation's download
// is done, as the program closes then.
void close_at_install(CommandHarness& harness) {
  harness.platform.set_event_listener(
      [&harness](std::string_view, const nlohmann::ordered_json& payload) {
        // The install event is sent before the program files are replaced, so the stop request is
        // in place when the command decides about the restart.
        if (payload["phase"] == "install") harness.runtime.request_stop();
      });
}

}  // namespace

// An installation that ends as the program closes leaves the new version
// in place for the next start and brings no window back.
TEST_F(UpdateCommands, AnInstallationDoneAsTheProgramClosesDoesNotRestart) {
  offer("0.4.1");
  close_at_install(h);
  EXPECT_EQ(h.call("install_update"), Answer::null());
  EXPECT_EQ(h.platform.restarts(), 0);
  EXPECT_EQ(read_file(program / "bin" / "kestrulan"), new_program());
  EXPECT_EQ(pre_update_backups().size(), 1u);
}

TEST_F(UpdateCommands, LogLinesOfAnInstallation) {
  offer("0.4.1");
  const struct {
    const char* name;
    bool closing;
    const char* last_line;
  } cases[] = {
      {"restarted", false, "INFO update installed, restarting"},
      {"closing", true,
       "INFO update installed; the program is closing, the new version runs at its next start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto logs = work.file(std::string("logs-") + c.name);
    fs::create_directories(logs);
    // The child's variables are gone when it ends, so it leaves the path of its backup in this
    // file for the parent to compare with the log.
    const auto backup_named = work.file(std::string("backup-name-") + c.name);
    // In a child of its own, whose log is the only one of its process.
    EXPECT_EXIT(
        {
          brenvolta_desktop_lib::diagnostics::init(logs);
          CommandHarness child;
          prepare(child);
          child.initialize();
          child.platform.set_updater_config(config(server.http_url("/latest.json")));
          child.call("check_for_update");
          child.platform.set_updater_config(config(server.url("/latest.json")));
          if (c.closing) close_at_install(child);
          const bool installed = child.call("install_update") == Answer::null();
          const auto backups = pre_update_backups(child);
          if (backups.size() == 1) write_file(backup_named, backups[0].string());
          std::_Exit(installed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> lines;
    std::istringstream in(read_file(logs / "kestrulan.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(21));
    const std::string backup = read_file(backup_named);
    // The file is written only when the child found exactly one backup, so a missing or second one
    // shows here as an empty name.
    ASSERT_FALSE(backup.empty());
    // The list is compared as a whole, so nothing else may be logged. The first line comes from
    // the refused http address, which the child checks before the installation.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ERROR update: the update service address must use https: " +
                             server.http_url("/latest.json"),
                         "INFO update 0.4.0 -> 0.4.1: backup " + backup,
                         c.last_line,
                     }));
  }
}
