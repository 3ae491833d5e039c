// The issued-document, payment and dashboard commands through the command
// table, and issuing under a process that is killed while it works.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <brenvolta_core/time.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
#include <brenvolta_store/store.hpp>
#include <kestrulan_testing/child_process.hpp>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "command_harness.hpp"

using nlohmann::json;

namespace {

// Gives a new id at each call, so no two commands here share an operation id unless a test keeps
// the returned string and sends it again.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// The current day moved by `offset` days, as text for the date arguments: 1 gives tomorrow, -2 the
// day before yesterday. The offset must lead to a date that exists, since the result of add_days
// is dereferenced at once.
std::string today(int offset = 0) {
  return brenvolta_core::Timestamp::now().date().add_days(offset)->to_string();
}

// The expected values below hang on this configuration. A rate of 19 turns 10000 net into 11900
// gross, and a width of 5 turns the first number into RE-00001. The cancellations count in a
// series of their own, so ST-00001 uses up no invoice number.
const json kConfig = json::parse(R"({
  "issuer": {"name": "Beulen PDR GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
             "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
  "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                 "treatment": "taxable", "invoice_note": null}],
  "tax_rounding": "per_tax_code_total",
  "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": false},
  "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": false},
  "payment_terms_days": 14})");

// The two names come back joined as "Jana Huber" in the rows of the document list and the
// dashboard.
const json kCustomer = {{"kind", "individual"},   {"first_name", "Jana"},   {"last_name", "Huber"},
                        {"street", "Ringstr. 5"}, {"postal_code", "80331"}, {"city", "München"},
                        {"country_code", "DE"}};

// One line of `cents` net at 19 %.
json lines_of(int cents) {
  // json::array keeps the single line wrapped in a list. With quantity 1 and no discount `cents`
  // is the net total, so the gross can be worked out by hand: 1000 becomes 1190, 3000 becomes
  // 3570.
  return json::array({{{"description", "Delle Motorhaube"},
                       {"quantity", "1"},
                       {"unit", "Stk"},
                       {"unit_price", cents},
                       {"discount_percent", "0"},
                       {"tax_code", "ust19"}}});
}

// GoogleTest builds a new fixture, and with it a new harness, for each test. The exact numbers and
// counts in the tests (RE-00001, one customer, six issued documents) hold only when nothing is
// left over from another test.
class IssuedDocumentCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.initialize();
    // No configuration is stored yet, hence the null `expectedVersion`; the command answers with
    // 1. When this fails, SetUp returns here and GoogleTest does not run the test's body.
    ASSERT_EQ(
        h.json("update_invoicing_config",
               json{{"opId", op()}, {"expectedVersion", nullptr}, {"config", kConfig}}.dump()),
        1);
    customer_id = ok("create_customer", {{"opId", op()}, {"data", kCustomer}})["id"];
  }

  // The answer of a command that must succeed.
  json ok(const std::string& command, const json& args) {
    const auto answer = h.json(command, args.dump());
    // An error is an object with both `kind` and `fields`. `kind` alone would not do, since an
    // issued document has one too ("invoice" or "cancellation"). The check is an EXPECT because a
    // fatal assertion cannot return from a function that gives a value.
    EXPECT_FALSE(answer.is_object() && answer.contains("kind") && answer.contains("fields"))
        << command << ": " << answer.dump();
    return answer;
  }

  // A job of the customer moved to "abgeschlossen".
  json finished_job() {
    // The status change names the version it starts from, so it needs the answer of create_job and
    // not just the id.
    auto job = ok("create_job", {{"opId", op()}, {"data", {{"customer_id", customer_id}}}});
    return ok(
        "change_job_status",
        {{"opId", op()}, {"id", job["id"]}, {"version", job["version"]}, {"to", "abgeschlossen"}});
  }

  // Creates a draft and issues it at once with the id and version from the draft's answer. `cents`
  // is net. Without `job_id` the draft carries null and the invoice belongs to no job.
  json issue(int cents, const json& job_id = nullptr) {
    auto draft = ok("create_draft", {{"opId", op()},
                                     {"data",
                                      {{"customer_id", customer_id},
                                       {"job_id", job_id},
                                       {"service_date", today()},
                                       {"lines", lines_of(cents)}}}});
    return ok("issue_invoice", {{"opId", op()},
                                {"draftId", draft["id"]},
                                {"version", draft["version"]},
                                {"issueDate", today()}});
  }

  // `cents` is what was received and so compares with the gross: pay(id, 11900) settles
  // issue(10000). It goes through ok(), so a payment that should be refused has to be sent with
  // h.json instead.
  json pay(const json& document_id, int cents) {
    return ok("record_payment", {{"opId", op()},
                                 {"input",
                                  {{"document_id", document_id},
                                   {"amount", cents},
                                   {"method", "cash"},
                                   {"received_on", today()}}}});
  }

  // Asks for the job anew each time, which shows what the invoice and payment commands did to it
  // as a side effect.
  std::string job_status(const json& job_id) {
    return h.json("get_job", json{{"id", job_id}}.dump())["status"];
  }

  CommandHarness h;
  // Kept as json so that it goes into later arguments just as the command gave it.
  json customer_id;
};

// One invoice through its whole life, each step building on the one before. The job follows it:
// "abgerechnet" once issued, "bezahlt" once paid, "abgerechnet" again after the reversal and
// "abgeschlossen" after the cancellation, from where it could be billed again.
TEST_F(IssuedDocumentCommands, InvoiceIsIssuedPaidReversedCancelledAndCopied) {
  const auto job = finished_job();
  const auto invoice = issue(10000, job["id"]);
  EXPECT_EQ(invoice["kind"], "invoice");
  EXPECT_EQ(invoice["document_number"], "RE-00001");
  // 10000 net plus 19 % (1900).
  EXPECT_EQ(invoice["snapshot"]["totals"]["gross"], 11900);
  EXPECT_EQ(job_status(job["id"]), "abgerechnet");

  auto view = ok("get_document", {{"id", invoice["id"]}});
  // Compared as a whole: reading the document back must give exactly what issuing it answered.
  EXPECT_EQ(view["document"], invoice);
  EXPECT_EQ(view["balance"],
            (json{{"gross", 11900}, {"paid", 0}, {"outstanding", 11900}, {"state", "open"}}));
  EXPECT_EQ(view["payments"], json::array());
  EXPECT_EQ(view["cancelled_by"], nullptr);
  EXPECT_EQ(view["integrity_ok"], true);

  const auto payment = pay(invoice["id"], 11900);
  EXPECT_EQ(payment["amount"], 11900);
  EXPECT_EQ(payment["reference"], nullptr);
  EXPECT_EQ(job_status(job["id"]), "bezahlt");

  // A reversal is a payment of its own with the negative amount, and the first payment stays. The
  // invoice then has two payments that add up to 11900 - 11900 = 0, which makes it open again.
  const auto reversal = ok("reverse_payment", {{"opId", op()},
                                               {"paymentId", payment["id"]},
                                               {"reversedOn", today()},
                                               {"reason", "Rückbuchung"}});
  EXPECT_EQ(reversal["amount"], -11900);
  EXPECT_EQ(reversal["reverses_payment_id"], payment["id"]);
  EXPECT_EQ(job_status(job["id"]), "abgerechnet");
  view = ok("get_document", {{"id", invoice["id"]}});
  EXPECT_EQ(view["payments"].size(), 2u);
  EXPECT_EQ(view["balance"]["state"], "open");

  // This works only because the payments add up to zero by now; an invoice that still holds money
  // is refused with "invoice_has_payments", as the overflow test shows.
  const auto cancellation = ok("cancel_invoice", {{"opId", op()},
                                                  {"id", invoice["id"]},
                                                  {"issueDate", today()},
                                                  {"reason", "Doppelt erfasst"}});
  EXPECT_EQ(cancellation["kind"], "cancellation");
  EXPECT_EQ(cancellation["document_number"], "ST-00001");
  EXPECT_EQ(cancellation["corrects_document_id"], invoice["id"]);
  EXPECT_EQ(job_status(job["id"]), "abgeschlossen");
  view = ok("get_document", {{"id", invoice["id"]}});
  EXPECT_EQ(view["cancelled_by"], cancellation["id"]);
  EXPECT_EQ(view["balance"]["state"], "cancelled");
  // Read on its own, a cancellation has no balance at all, unlike its row in the list further
  // down.
  const auto cancellation_view = ok("get_document", {{"id", cancellation["id"]}});
  EXPECT_EQ(cancellation_view["balance"], nullptr);
  EXPECT_EQ(cancellation_view["cancelled_by"], nullptr);

  // The copy is an ordinary open draft, even though its source is cancelled. Issuing it takes the
  // next number, RE-00002; the number of the cancelled invoice is not given out again.
  const auto copy = ok("copy_document_to_draft", {{"opId", op()}, {"id", invoice["id"]}});
  EXPECT_EQ(copy["status"], "open");
  EXPECT_EQ(copy["lines"].size(), 1u);
  const auto rebilled = ok("issue_invoice", {{"opId", op()},
                                             {"draftId", copy["id"]},
                                             {"version", copy["version"]},
                                             {"issueDate", today()}});
  EXPECT_EQ(rebilled["document_number"], "RE-00002");

  // Newest first; a cancellation counts as settled with its own gross.
  const auto rows = ok("list_documents", {{"from", "0001-01-01"}, {"to", "9999-12-31"}});
  // Fatal, because the lines below index the rows and a const json does not check an index past
  // its end.
  ASSERT_EQ(rows.size(), 3u);
  // All three documents carry today's date, and among them the expected order is not that of
  // issue: RE-00002 was issued last but stands second. It matches the document numbers read
  // downwards, ST before RE and 2 before 1.
  EXPECT_EQ(rows[0]["document_number"], "ST-00001");
  EXPECT_EQ(rows[0]["balance"],
            (json{{"gross", -11900}, {"paid", -11900}, {"outstanding", 0}, {"state", "paid"}}));
  EXPECT_EQ(rows[1]["document_number"], "RE-00002");
  EXPECT_EQ(rows[2]["document_number"], "RE-00001");
  EXPECT_EQ(rows[2]["balance"]["state"], "cancelled");
  EXPECT_EQ(rows[2]["customer_name"], "Jana Huber");
  EXPECT_EQ(rows[2]["reminder_level"], nullptr);
  EXPECT_EQ(rows[2]["due_date"], invoice["snapshot"]["due_date"]);
  // Pins the number of keys in a row, so a field added to the list or dropped from it shows up
  // here.
  EXPECT_EQ(json(rows[2]).size(), 9u);
  // A range that ends before it starts gives an empty list and no error.
  EXPECT_TRUE(ok("list_documents", {{"from", today(1)}, {"to", today()}}).empty());
}

// Two forms of failure are told apart. A command that ran and refused answers with an object that
// has a `code`; arguments that could not be decoded are answered with a plain string.
TEST_F(IssuedDocumentCommands, ArgumentsAndErrorsAreAnsweredAsTheCommandsPromise) {
  const auto invoice = issue(5000);
  const std::string bad = "kein-uuid";
  struct Case {
    std::string command;
    json args;
    // Either the rule that was broken or, for a record that does not exist, the name of its kind.
    std::string code;
  };
  // `bad` fails as an id, while op() gives a well-formed id that belongs to no record and so gets
  // as far as the lookup. The missing draft is what issue_invoice reports, although the date sent
  // with it lies two days back.
  const std::vector<Case> cases = {
      {"get_document", {{"id", bad}}, "invalid_id"},
      {"get_document", {{"id", op()}}, "issued_document"},
      {"cancel_invoice",
       {{"opId", bad}, {"id", bad}, {"issueDate", today()}, {"reason", "x"}},
       "invalid_id"},
      {"issue_invoice",
       {{"opId", op()}, {"draftId", op()}, {"version", 1}, {"issueDate", today(-2)}},
       "invoice_draft"},
      {"record_payment",
       {{"opId", op()},
        {"input",
         {{"document_id", invoice["id"]},
          {"amount", 0},
          {"method", "cash"},
          {"received_on", today()}}}},
       "validation_failed"},
      {"reverse_payment",
       {{"opId", op()}, {"paymentId", op()}, {"reversedOn", today()}, {"reason", "x"}},
       "payment"},
      {"copy_document_to_draft", {{"opId", op()}, {"id", op()}}, "issued_document"},
  };
  for (const auto& c : cases) {
    const auto answer = h.json(c.command, c.args.dump());
    // Fatal, since a string answer has no `code` to look up and the next line would throw.
    ASSERT_TRUE(answer.is_object()) << c.command << " " << answer.dump();
    EXPECT_EQ(answer["code"], c.code) << c.command << " " << answer.dump();
  }
  EXPECT_EQ(h.json("get_document", json{{"id", op()}}.dump())["message"],
            "issued_document not found");
  // Dates are read by the argument decoder.
  const auto rejected = h.json(
      "issue_invoice",
      json{{"opId", op()}, {"draftId", op()}, {"version", 1}, {"issueDate", "2025-02-30"}}.dump());
  // 30 February is well formed but no day of the calendar. The answer is a string about the
  // argument and not "invoice_draft", so the command never came to look for the unknown draft.
  ASSERT_TRUE(rejected.is_string());
  EXPECT_TRUE(rejected.get<std::string>().starts_with(
      "invalid args `issueDate` for command `issue_invoice`"));
  // A missing `to` is turned down in the same way.
  EXPECT_TRUE(h.json("list_documents", json{{"from", "2025-01-01"}}.dump()).is_string());
}

TEST_F(IssuedDocumentCommands, DashboardCountsAndListsWhatIsOpen) {
  // The one customer is the one SetUp created. Comparing the whole object also pins the set of
  // keys and that empty lists are [] and not null.
  auto empty = ok("dashboard", json::object());
  EXPECT_EQ(empty, (json{{"customer_count", 1},
                         {"vehicle_count", 0},
                         {"job_count", 0},
                         {"issued_count", 0},
                         {"jobs_by_status", json::array()},
                         {"open_draft_count", 0},
                         {"open_invoices", json::array()},
                         {"outstanding_total", 0}}));

  const auto job = finished_job();
  // Stays in the status a new job has, "anfrage", and gives the second entry of `jobs_by_status`.
  ok("create_job", {{"opId", op()}, {"data", {{"customer_id", customer_id}}}});
  ok("create_vehicle", {{"opId", op()}, {"data", {{"customer_id", customer_id}, {"make", "VW"}}}});
  const auto partly = issue(10000, job["id"]);  // 119.00 €, 50.00 € paid
  pay(partly["id"], 5000);
  // One invoice for each state that must not be listed as open: paid exactly (1190), overpaid
  // (2000 on 1190) and cancelled.
  const auto paid = issue(1000);
  pay(paid["id"], 1190);
  const auto over = issue(1000);
  pay(over["id"], 2000);
  const auto cancelled = issue(2000);
  ok("cancel_invoice",
     {{"opId", op()}, {"id", cancelled["id"]}, {"issueDate", today()}, {"reason", "Fehler"}});
  const auto open = issue(3000);
  // Never issued, so it counts as an open draft and adds nothing to the documents or the amounts.
  ok("create_draft",
     {{"opId", op()}, {"data", {{"customer_id", customer_id}, {"lines", lines_of(1)}}}});

  const auto d = ok("dashboard", json::object());
  EXPECT_EQ(d["customer_count"], 1);
  EXPECT_EQ(d["vehicle_count"], 1);
  EXPECT_EQ(d["job_count"], 2);
  // Five invoices and the one cancellation, which counts as an issued document too.
  EXPECT_EQ(d["issued_count"], 6);
  // Pairs of status and count. Statuses without a job are left out, and the order is not
  // alphabetical.
  EXPECT_EQ(d["jobs_by_status"], json::parse(R"([["anfrage",1],["abgerechnet",1]])"));
  EXPECT_EQ(d["open_draft_count"], 1);
  ASSERT_EQ(d["open_invoices"].size(), 2u);
  // Same due date: the order of issue.
  EXPECT_EQ(d["open_invoices"][0]["id"], partly["id"]);
  EXPECT_EQ(d["open_invoices"][0]["gross"], 11900);
  EXPECT_EQ(d["open_invoices"][0]["outstanding"], 6900);
  EXPECT_EQ(d["open_invoices"][0]["state"], "partially_paid");
  EXPECT_EQ(d["open_invoices"][0]["customer_name"], "Jana Huber");
  EXPECT_EQ(d["open_invoices"][1]["id"], open["id"]);
  EXPECT_EQ(d["open_invoices"][1]["state"], "open");
  // The 6900 left of 11900 - 5000 and the untouched 3570. The 810 paid too much on another invoice
  // (2000 - 1190) are not taken off.
  EXPECT_EQ(d["outstanding_total"], 6900 + 3570);
}

TEST_F(IssuedDocumentCommands, APaymentThatWouldOverflowTheTotalIsRefusedAndEverythingStillReads) {
  const auto invoice = issue(10000);
  // Goes past ok() because one of the answers is meant to be an error, and takes 64 bits where
  // pay() takes an int.
  const auto payment = [&](std::int64_t cents) {
    return h.json("record_payment", json{{"opId", op()},
                                         {"input",
                                          {{"document_id", invoice["id"]},
                                           {"amount", cents},
                                           {"method", "bank_transfer"},
                                           {"received_on", today()}}}}
                                        .dump());
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The largest amount fits as long as nothing else was paid. A second one would bring the sum to
  // twice the limit, so it must be refused before anything is stored.
  const auto first = payment(kMax);
  ASSERT_EQ(first["amount"], kMax) << first.dump();
  EXPECT_EQ(payment(kMax), (json{{"code", "amount_out_of_range"},
                                 {"fields", json::array()},
                                 {"kind", "rule"},
                                 {"message", "business rule violated: amount_out_of_range"}}));

  const auto view = ok("get_document", {{"id", invoice["id"]}});
  // Only the first payment is there; the refused one left no trace.
  EXPECT_EQ(view["payments"].size(), 1u);
  EXPECT_EQ(view["balance"]["paid"], kMax);
  EXPECT_EQ(view["balance"]["state"], "overpaid");
  EXPECT_EQ(ok("list_documents", {{"from", today()}, {"to", today()}}).size(), 1u);
  // An overpaid invoice counts as nothing outstanding and does not pull the total below zero.
  EXPECT_EQ(ok("dashboard", json::object())["outstanding_total"], 0);
  EXPECT_TRUE(ok("statistics", {{"from", today()}, {"to", today()}}).contains("payment"));
  EXPECT_EQ(
      h.json(
          "cancel_invoice",
          json{{"opId", op()}, {"id", invoice["id"]}, {"issueDate", today()}, {"reason", "Fehler"}}
              .dump())["code"],
      "invoice_has_payments");
  const auto reversal = ok("reverse_payment", {{"opId", op()},
                                               {"paymentId", first["id"]},
                                               {"reversedOn", today()},
                                               {"reason", "Tippfehler"}});
  // -kMax still fits, as the type reaches one further down than up. The payments now add up to 0,
  // so the cancellation refused above goes through.
  EXPECT_EQ(reversal["amount"], -kMax);
  EXPECT_EQ(ok("cancel_invoice", {{"opId", op()},
                                  {"id", invoice["id"]},
                                  {"issueDate", today()},
                                  {"reason", "Fehler"}})["kind"],
            "cancellation");
}

// Reads answers until one carries `id`; none when the driver ended first.
json answer_to(ChildProcess& driver, const json& id) {
  // Answers to other requests are read and dropped on the way, so wait for ids in the order in
  // which their answers are needed.
  while (auto line = driver.read_line()) {
    auto answer = json::parse(*line);
    if (answer["id"] == id) return answer;
  }
  // Looking up "ok" in this null gives null again, so a driver that ended early fails the caller's
  // type check and throws nothing.
  return nullptr;
}

// Works without the fixture: the commands go to separate processes that share one data directory,
// which has to outlive each of them.
TEST(IssuedDocumentCrash, NumbersStayContiguousAndHashesMatchAfterAKill) {
  TempDir dir;
  // Shared by all drivers and raised by one for each request, so an id is never used twice and the
  // ids of a batch can be worked out beforehand.
  int next = 0;
  // Only writes the request and returns its id. Not waiting here is what lets a batch pile up in
  // the driver.
  auto send = [&](ChildProcess& driver, const std::string& cmd, const json& args) {
    const json id = ++next;
    driver.write_line(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
  };
  auto ask = [&](ChildProcess& driver, const std::string& cmd, const json& args) {
    return answer_to(driver, send(driver, cmd, args))["ok"];
  };

  json customer;
  {
    // Lives in a block of its own, so this process is gone before the first round starts another
    // on the same directory.
    ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", dir.path().string()});
    ask(driver, "initialize_workspace", {{"input", {"Beulen PDR", "Mia", "Werkstatt"}}});
    ask(driver, "update_invoicing_config",
        {{"opId", op()}, {"expectedVersion", nullptr}, {"config", kConfig}});
    customer = ask(driver, "create_customer", {{"opId", op()}, {"data", kCustomer}})["id"];
    ASSERT_TRUE(customer.is_string());
  }

  constexpr int kRounds = 4;
  constexpr int kIssuesPerRound = 12;
  for (int round = 0; round < kRounds; ++round) {
    // Each round after the first starts on whatever the killed process before it left behind.
    ChildProcess driver({KESTRULAN_HEADLESS, "--data-dir", dir.path().string()});
    std::vector<json> drafts;
    for (int i = 0; i < kIssuesPerRound; ++i) {
      // Drafts are made one at a time, each answer awaited, so all twelve exist before the first
      // issue is sent. The kill can then only hit the issuing.
      drafts.push_back(ask(driver, "create_draft",
                           {{"opId", op()},
                            {"data",
                             {{"customer_id", customer},
                              {"service_date", today()},
                              {"lines", lines_of(1000 + i)}}}}));
      ASSERT_TRUE(drafts.back().is_object());
    }
    // All issues at once; once a few were answered the driver is killed
    // (SIGKILL, when it goes out of scope) while it works through the rest.
    const int first_issue = next + 1;
    for (const auto& draft : drafts) {
      send(driver, "issue_invoice",
           {{"opId", op()},
            {"draftId", draft["id"]},
            {"version", draft["version"]},
            {"issueDate", today()}});
    }
    // Waits for issue 1, 4, 7 and 10 of the batch in rounds 0 to 3 ((round * 3) % 12 is 0, 3, 6
    // and 9), so the kill comes at a different depth each time.
    ASSERT_TRUE(answer_to(driver, first_issue + (round * 3) % kIssuesPerRound).is_object());
  }

  // Opened by the test itself once the last driver is gone, on the state its kill left.
  auto store = brenvolta_store::Store::open(dir.path() / "kestrulan.db");
  ASSERT_TRUE(store) << store.error().message();
  auto ctx = store->local_context();
  ASSERT_TRUE(ctx);
  auto documents = brenvolta_store::queries::list_issued_documents(
      *store, ctx->organization_id, *brenvolta_core::CalendarDate::from_ymd(1, 1, 1),
      *brenvolta_core::CalendarDate::from_ymd(9999, 12, 31));
  ASSERT_TRUE(documents);
  // Without a document the loop and the comparison below would pass without checking anything.
  ASSERT_FALSE(documents->empty());
  // A set drops duplicates: a number given out twice leaves fewer entries than documents and fails
  // the comparison with `expected`.
  std::set<std::string> numbers;
  for (const auto& document : *documents) {
    numbers.insert(document.document_number);
    auto intact = brenvolta_store::queries::verify_document_integrity(*store, ctx->organization_id,
                                                                      document.id);
    // First that the check could run at all, then its verdict.
    ASSERT_TRUE(intact);
    EXPECT_TRUE(*intact) << document.document_number;
  }
  std::set<std::string> expected;
  // How many issues got through depends on timing, so the count comes from the store. Three
  // documents must be RE-00001 to RE-00003; with 1, 2 and 4 the missing 3 shows as a gap.
  for (std::size_t n = 1; n <= documents->size(); ++n) expected.insert(fmt::format("RE-{:05}", n));
  EXPECT_EQ(numbers, expected);
  ::testing::Test::RecordProperty("issued", static_cast<int>(documents->size()));
}

}  // namespace
