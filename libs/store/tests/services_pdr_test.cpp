/*
 * Runs the services for job calculations, settings, the work catalogue and invoice drafts against
 * a SQLite store, and checks both the answers and the rows left behind. The first fixture makes a
 * customer and a job, and its helpers wrap each service call in a write transaction. The derived
 * fixture adds an invoicing configuration and turns a saved calculation into a draft, so a draft
 * succeeds only after both are in place. Two values steer the writes: the expected version says
 * what the caller last saw, nullopt meaning nothing yet, and an operation id sent again with the
 * same request gets the first answer without a second write.
 */
#include <brenvolta_core/pdr/starter_catalog.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/pdr.hpp>
#include <brenvolta_store/queries/calculations.hpp>
#include <brenvolta_store/queries/history.hpp>

#include "services_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_core::Job;
using brenvolta_core::JobData;
using brenvolta_core::Money;
using brenvolta_core::OperationId;
using brenvolta_core::Result;
using brenvolta_core::pdr::CalculationData;
using brenvolta_core::pdr::CatalogGroup;
using brenvolta_core::pdr::CatalogItem;
using brenvolta_core::pdr::ItemSection;
using brenvolta_core::pdr::LabourUnit;
using brenvolta_core::pdr::Panel;
using brenvolta_core::pdr::PanelEntry;
using brenvolta_core::pdr::PanelPrice;
using brenvolta_core::pdr::PdrSettings;
using brenvolta_core::pdr::WorkCatalog;
using brenvolta_store::SqliteTx;
namespace pdr = brenvolta_core::services::pdr;
namespace records = brenvolta_core::services::records;
namespace queries = brenvolta_store::queries;

// Starts each test with one job that has no calculation, so the first successful save gives
// version 1.
class PdrServices : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check the code
    // below would go on with a half-prepared fixture.
    if (HasFatalFailure()) return;
    auto customer = make_customer();
    JobData data;
    data.customer_id = customer.id;
    auto made = write(
        [&](SqliteTx& tx) { return records::create_job(tx, ctx, OperationId::new_id(), data); });
    ASSERT_TRUE(made) << made.error().message();
    job = *made;
  }

  // One roof panel at `price` cents, with a note that normalization trims.
  static CalculationData data(std::int64_t price) {
    // The panel has a fixed price, so a test can read the expected total straight off the
    // argument: data(4500) gives a net total of 4500 cents, and the hourly rate does not enter
    // into it.
    CalculationData d;
    d.hourly_rate = Money::from_cents(8500);
    PanelEntry e;
    e.panel = Panel::Dach;
    e.pricing = PanelPrice{Money::from_cents(price)};
    e.note = "  Hagel  ";
    d.panels = {e};
    return d;
  }

  // The default operation id is made anew at each call, so two plain saves are two separate
  // operations. Pass the same id twice to test a replay.
  Result<pdr::SavedJobCalculation> save(const CalculationData& d,
                                        std::optional<std::uint64_t> expected,
                                        OperationId op = OperationId::new_id()) {
    return write(
        [&](SqliteTx& tx) { return pdr::save_job_calculation(tx, ctx, op, job.id, expected, d); });
  }

  // Counts the whole table and returns text, so callers compare with "0" or "1" rather than with
  // numbers.
  std::string revision_count() { return scalar("SELECT count(*) FROM job_calculation_revision"); }

  // Sets the status directly in SQL, so a test can put the job into any state without going
  // through the job service.
  void force_status(const std::string& status) {
    exec("UPDATE job SET status = '" + status + "', version = version + 1 WHERE id = '" +
         job.id.to_string() + "'");
  }

  // Filled once in SetUp. Later SQL on the job row does not reach this copy, so its status and
  // version may be old; the tests rely on its id and customer only.
  Job job;
};

// Alternates accepted and refused saves on one calculation: nullopt creates version 1, nullopt
// again is refused, 1 leads to version 2, and 1 again is refused. The refused saves must leave no
// trace, which is why the history and the audit trail end with two entries each.
TEST_F(PdrServices, SavesWriteTheNextVersionWithOneRevisionEach) {
  auto first = save(data(4500), std::nullopt);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->calculation.meta.version, 1u);
  EXPECT_EQ(first->calculation.job_id, job.id);
  EXPECT_EQ(first->calculation.data.panels[0].note, "Hagel");
  EXPECT_EQ(first->totals.net_total, Money::from_cents(4500));

  // nullopt claims that no calculation exists yet. The conflict reports that claim as expected
  // version 0, against the current version 1.
  auto unexpected = save(data(5000), std::nullopt);
  ASSERT_FALSE(unexpected);
  const auto* conflict = unexpected.error().get_if<Error::Conflict>();
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->entity, "job_calculation");
  EXPECT_EQ(conflict->id, first->calculation.id.to_string());
  EXPECT_EQ(conflict->expected_version, 0u);
  EXPECT_EQ(conflict->current_version, 1u);

  auto second = save(data(5000), 1);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->calculation.meta.version, 2u);
  EXPECT_EQ(second->calculation.id, first->calculation.id);
  EXPECT_EQ(second->totals.net_total, Money::from_cents(5000));

  // Version 1 was right for the save before this one, which moved the calculation on to 2.
  auto stale = save(data(6000), 1);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().get_if<Error::Conflict>()->current_version, 2u);

  auto revisions = queries::calculation_revisions(*store, first->calculation.id);
  ASSERT_TRUE(revisions);
  ASSERT_EQ(revisions->size(), 2u);
  // Revisions come newest first, so index 0 holds version 2 with 5000 cents and index 1 the first
  // save with 4500.
  EXPECT_EQ((*revisions)[0].version, 2u);
  EXPECT_EQ((*revisions)[0].net_total, Money::from_cents(5000));
  EXPECT_EQ((*revisions)[1].net_total, Money::from_cents(4500));

  auto trail = queries::audit_trail(*store, "job_calculation", first->calculation.id.to_string());
  ASSERT_TRUE(trail);
  ASSERT_EQ(trail->size(), 2u);
  // The audit trail runs the other way round, oldest first: entry 1 is the second save, hence its
  // 5000 cents.
  EXPECT_EQ((*trail)[1].action, "saved");
  EXPECT_EQ((*trail)[1].details,
            (nlohmann::json{{"job_id", job.id.to_string()}, {"net_total", 5000}}));
}

// Whether normalizing changes the data or not, a save stores the texts of
// the calculation it saved and hashes the request it was sent: a trimmed
// note, nothing to change, and quantities rescaled to equal values.
TEST_F(PdrServices, StoredTextsAreThoseOfTheSavedCalculation) {
  namespace json = brenvolta_core::json;
  // This note is already trimmed, so normalization finds nothing to change in it, unlike the
  // padded note that data() gives.
  auto clean = data(5000);
  clean.panels[0].note = "Hagel";
  std::vector<CalculationData> sent = {data(4500), clean};
  // The quantities are written with two, five and no decimals. Rescaling keeps the value but can
  // change the text, so the checks below compare stored strings and not parsed values.
  for (const char* quantity : {"1.50", "2.00000", "3"}) {
    auto d = clean;
    brenvolta_core::pdr::EstimateItem item;
    item.section = ItemSection::Parts;
    item.description = "Zierleiste";
    item.quantity = *brenvolta_core::Decimal::parse(quantity);
    item.unit_price = Money::from_cents(1250);
    d.items = {item};
    sent.push_back(d);
  }
  // Carries the version from one save to the next: the five saves name nullopt, 1, 2, 3 and 4.
  std::optional<std::uint64_t> expected;
  for (const auto& d : sent) {
    const auto op = OperationId::new_id();
    auto saved = save(d, expected, op);
    ASSERT_TRUE(saved) << saved.error().message();
    const auto& c = saved->calculation;
    expected = c.meta.version;
    SCOPED_TRACE(c.meta.version);

    // Rebuilds the request from d, the data as sent, and not from the saved calculation, because
    // the hash covers the untrimmed input. ordered_json writes keys in the order they were added,
    // so they go in alphabetically.
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["data"] = json::to_ordered(d);
    // Works back from the new version to the one the save named: version 1 came from nullopt and
    // is written as null, version 4 came from 3.
    request["expected_version"] = c.meta.version == 1 ? nlohmann::ordered_json(nullptr)
                                                      : nlohmann::ordered_json(c.meta.version - 1);
    request["job_id"] = job.id.to_string();
    const std::string where =
        " FROM applied_operation WHERE operation_id = '" + op.to_string() + "'";
    EXPECT_EQ(
        scalar("SELECT request_hash" + where),
        brenvolta_core::services::hash_ordered_request("job_calculation.save", request).value());
    EXPECT_EQ(scalar("SELECT result" + where), json::to_ordered(c).dump());
    // The outbox text is built with to_value and the operation result above with to_ordered, so
    // each is compared with its own serializer. The highest seq belongs to the save just made.
    EXPECT_EQ(scalar("SELECT payload FROM sync_outbox ORDER BY seq DESC LIMIT 1"),
              json::to_value(c).value().dump());
    const std::string data_text = json::to_ordered(c.data).dump();
    // No WHERE is needed, as the saves all update the one calculation row. The revision table
    // keeps a row for each version and has to be asked by number.
    EXPECT_EQ(scalar("SELECT data FROM job_calculation"), data_text);
    EXPECT_EQ(scalar("SELECT data FROM job_calculation_revision WHERE version = " +
                     std::to_string(c.meta.version)),
              data_text);
  }
}

// Naming version 1 where no calculation exists gives NotFound and not a conflict. There is no
// calculation id to report yet, so the error carries the job id instead.
TEST_F(PdrServices, FirstSaveNamingAVersionIsNotFoundUnderTheJobId) {
  auto saved = save(data(4500), 1);
  ASSERT_FALSE(saved);
  const auto* missing = saved.error().get_if<Error::NotFound>();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->entity, "job_calculation");
  EXPECT_EQ(missing->id, job.id.to_string());
  EXPECT_EQ(scalar("SELECT count(*) FROM job_calculation"), "0");
}

// A text that is no UTF-8 fails the save with the error its request's
// sorted value gives, naming the first bad text as that value does.
TEST_F(PdrServices, RequestThatCannotBeWrittenFailsAsItsSortedValue) {
  // Three ways to break UTF-8: a lead byte followed by a space, a three-byte sequence cut off at
  // the end of the text, and a byte that UTF-8 never uses.
  for (const char* bad : {"ok \xC3 cut", "end \xE2\x82", "\xFF"}) {
    SCOPED_TRACE(bad);
    auto d = data(4500);
    d.panels[0].note = bad;
    // Puts a second bad text into the request, so equal messages below also show that both paths
    // complain about the same one of the two.
    d.items.push_back(brenvolta_core::pdr::EstimateItem{ItemSection::Parts, "\x80", "Teil"});
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["data"] = brenvolta_core::json::to_ordered(d);
    request["expected_version"] = nullptr;
    request["job_id"] = job.id.to_string();
    // The reference message comes from hashing the same request directly, so the test depends on
    // no fixed wording.
    const auto expected =
        brenvolta_core::services::hash_ordered_request("job_calculation.save", request);
    ASSERT_FALSE(expected);
    auto saved = save(d, std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is<Error::Serialization>());
    EXPECT_EQ(saved.error().message(), expected.error().message());
  }
  EXPECT_EQ(revision_count(), "0");
}

// Shows that the operation id is looked up before the version is checked. Both later saves still
// name nullopt although version 1 exists, yet neither is answered with a conflict.
TEST_F(PdrServices, ReplayAnswersTheFirstSaveAndAnotherRequestIsRefused) {
  const auto op = OperationId::new_id();
  auto first = save(data(4500), std::nullopt, op);
  ASSERT_TRUE(first) << first.error().message();
  const auto before = counts();
  auto again = save(data(4500), std::nullopt, op);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->calculation, first->calculation);
  EXPECT_EQ(again->totals, first->totals);
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(revision_count(), "1");

  // The same id with another price is a different request, so it is neither replayed nor saved.
  auto other = save(data(9900), std::nullopt, op);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().get_if<Error::IdempotencyMismatch>());
  EXPECT_EQ(revision_count(), "1");
}

// Sends the same bad hourly rate of -1 cent throughout and changes only the job. A frozen or
// unknown job must be reported first, and the rate is named only once the job itself passes.
TEST_F(PdrServices, JobChecksComeBeforeTheDataAndFailuresLeaveNothing) {
  auto invalid = data(4500);
  invalid.hourly_rate = Money::from_cents(-1);
  for (const char* status : {"abgerechnet", "bezahlt", "storniert"}) {
    SCOPED_TRACE(status);
    force_status(status);
    auto saved = save(invalid, std::nullopt);
    ASSERT_FALSE(saved);
    const auto* rule = saved.error().get_if<Error::Rule>();
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->code, "job_frozen");
  }
  force_status("abgeschlossen");
  // Taken after the status was forced, so any difference could only come from the rejected save.
  const auto before = counts();
  auto rejected = save(invalid, std::nullopt);
  ASSERT_FALSE(rejected);
  const auto* validation = rejected.error().get_if<Error::Validation>();
  ASSERT_TRUE(validation);
  EXPECT_EQ(validation->errors.items()[0].field, "hourly_rate");
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(revision_count(), "0");
  // With valid data the same job accepts the save, so this status does not freeze it and the
  // refusal above was due to the rate alone.
  EXPECT_TRUE(save(data(4500), std::nullopt));

  // The data is invalid here as well, so the answer shows that the job is looked up before the
  // data is validated.
  auto unknown = write([&](SqliteTx& tx) {
    return pdr::save_job_calculation(tx, ctx, OperationId::new_id(),
                                     brenvolta_core::JobId::new_id(), std::nullopt, invalid);
  });
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().get_if<Error::NotFound>()->entity, "job");
}

TEST_F(PdrServices, SettingsAreVersionedAndValidated) {
  auto read = [&] {
    return store->read([&](SqliteTx& tx) { return pdr::pdr_settings(tx, ctx.organization_id); });
  };
  auto update = [&](std::optional<std::uint64_t> expected, const PdrSettings& s) {
    return write([&](SqliteTx& tx) {
      return pdr::update_pdr_settings(tx, ctx, OperationId::new_id(), expected, s);
    });
  };
  auto none = read();
  ASSERT_TRUE(none);
  // There are two layers: the outer result says that the read worked, the inner optional that no
  // settings are stored.
  EXPECT_FALSE(*none);

  PdrSettings settings;
  settings.hourly_rate = Money::from_cents(9500);
  settings.labour_unit = LabourUnit::Aw10;
  settings.rates.paint = Money::from_cents(12000);
  // Naming a version where nothing is stored is a conflict with current version 0 here, whereas a
  // first calculation save in the same position gets NotFound.
  auto missing = update(3, settings);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get_if<Error::Conflict>()->current_version, 0u);
  EXPECT_EQ(missing.error().get_if<Error::Conflict>()->entity, "setting");

  auto first = update(std::nullopt, settings);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 1u);
  auto unexpected = update(std::nullopt, settings);
  ASSERT_FALSE(unexpected);
  const auto* conflict = unexpected.error().get_if<Error::Conflict>();
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->id, "pdr.settings");
  EXPECT_EQ(conflict->expected_version, 0u);
  EXPECT_EQ(conflict->current_version, 1u);
  // value_or(0) turns a failed update into 0, which differs from the expected 2, so one comparison
  // covers both success and version.
  EXPECT_EQ(update(1, settings).value_or(0), 2u);

  auto invalid = settings;
  invalid.rates.paint = Money::from_cents(-5);
  // Version 2 is the current one, so the negative paint rate is the only reason left to refuse.
  auto refused = update(2, invalid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get_if<Error::Validation>()->errors.items()[0].field, "rates.paint");

  auto stored = read();
  ASSERT_TRUE(stored);
  ASSERT_TRUE(*stored);
  // The refused update must have changed nothing: the value is still the valid one and the version
  // still 2.
  EXPECT_EQ((*stored)->value, settings);
  EXPECT_EQ((*stored)->version, 2u);
}

TEST_F(PdrServices, StarterCatalogueFillsMissingSectionsOnly) {
  auto read = [&] {
    return store->read([&](SqliteTx& tx) { return pdr::work_catalog(tx, ctx.organization_id); });
  };
  auto install = [&](OperationId op) {
    return write([&](SqliteTx& tx) { return pdr::install_starter_catalog(tx, ctx, op); });
  };
  auto empty = read();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->value.groups.empty());
  EXPECT_FALSE(empty->version);

  // A catalogue with a parts group only receives every labour group after it.
  WorkCatalog own;
  // The padded names show below that the catalogue is trimmed when it is stored.
  own.groups.push_back(
      CatalogGroup{"  Eigene Teile ",
                   ItemSection::Parts,
                   std::nullopt,
                   {CatalogItem{"k-1", std::nullopt, " Clip ", Money::from_cents(50)}}});
  const auto update_op = OperationId::new_id();
  // Each call names nullopt, even after version 1 exists. The second call can give 1 only as a
  // replay, since a new write would give a higher version and a refusal would give 0.
  auto update = [&](OperationId op) {
    return write(
        [&](SqliteTx& tx) { return pdr::update_work_catalog(tx, ctx, op, std::nullopt, own); });
  };
  ASSERT_EQ(update(update_op).value_or(0), 1u);
  EXPECT_EQ(update(update_op).value_or(0), 1u) << "a repeat with the untrimmed text replays";
  auto trimmed = read();
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->value.groups[0].name, "Eigene Teile");
  EXPECT_EQ(trimmed->value.groups[0].items[0].description, "Clip");

  const auto op = OperationId::new_id();
  auto installed = install(op);
  ASSERT_TRUE(installed) << installed.error().message();
  // Filling the gaps is a normal write on the existing catalogue, so its version goes from 1 to 2.
  EXPECT_EQ(*installed, 2u);
  auto merged = read();
  ASSERT_TRUE(merged);
  // Counted from the starter catalogue itself, so the test holds when groups are added there. Its
  // parts groups are left out because the catalogue already has one of its own.
  std::size_t labour_groups = 0;
  for (const auto& g : brenvolta_core::pdr::catalog::starter_catalog().groups) {
    if (g.section == ItemSection::Labour) ++labour_groups;
  }
  ASSERT_EQ(merged->value.groups.size(), 1 + labour_groups);
  // The existing group stays in front and unchanged; the added groups follow it.
  EXPECT_EQ(merged->value.groups[0], trimmed->value.groups[0]);
  for (std::size_t i = 1; i < merged->value.groups.size(); ++i) {
    EXPECT_EQ(merged->value.groups[i].section, ItemSection::Labour);
  }
  EXPECT_EQ(install(op).value_or(0), 2u) << "a replay writes nothing";

  // A new operation id makes this a new request and not a replay. With no section left to fill it
  // is refused, and the version stays at 2.
  auto refused = install(OperationId::new_id());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get_if<Error::Rule>()->code, "catalog_not_empty");
  EXPECT_EQ(read()->version, 2u);
}

TEST_F(PdrServices, StarterCatalogueIntoAnEmptyWorkspaceIsTheWholeCatalogue) {
  auto installed = write(
      [&](SqliteTx& tx) { return pdr::install_starter_catalog(tx, ctx, OperationId::new_id()); });
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(*installed, 1u);
  auto stored =
      store->read([&](SqliteTx& tx) { return pdr::work_catalog(tx, ctx.organization_id); });
  ASSERT_TRUE(stored);
  // Compares the whole value, so groups, items and their order must come back just as the starter
  // catalogue has them.
  EXPECT_EQ(stored->value, brenvolta_core::pdr::catalog::starter_catalog());
  EXPECT_EQ(stored->version, 1u);
}

// Reuses the job and the save helper. The configuration is not part of SetUp, because one test
// needs to start without it.
class DraftFromCalculation : public PdrServices {
 protected:
  void configure_invoicing() {
    // ust19 is the only tax code set up here, which is what makes ust7 unknown in the test of the
    // checks.
    auto config = brenvolta_core::json::read_value<brenvolta_core::invoice::InvoicingConfig>(
        nlohmann::json::parse(R"({
      "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
                 "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
      "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                     "treatment": "taxable", "invoice_note": null}],
      "tax_rounding": "per_tax_code_total",
      "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true},
      "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
      "payment_terms_days": 14})"));
    ASSERT_TRUE(config) << config.error().message();
    auto stored = write([&](SqliteTx& tx) {
      return brenvolta_core::services::invoicing::update_invoicing_config(
          tx, ctx, OperationId::new_id(), std::nullopt, *config);
    });
    ASSERT_TRUE(stored) << stored.error().message();
  }

  // Takes the context as an argument so that a test can choose the time of drafting. The job is
  // the fixture's own.
  Result<brenvolta_core::invoice::InvoiceDraft> draft(const std::string& tax_code,
                                                      const brenvolta_core::OperationContext& at,
                                                      OperationId op = OperationId::new_id()) {
    return write([&](SqliteTx& tx) {
      return pdr::create_draft_from_calculation(tx, at, op, job.id, tax_code);
    });
  }

  // Falls back to the message when the error is no rule, so a failed comparison prints what really
  // went wrong.
  static std::string rule_of(const Error& error) {
    const auto* rule = error.get_if<Error::Rule>();
    return rule ? rule->code : error.message();
  }
};

// Removes one obstacle at a time, so each refusal shows which check comes next: the configuration,
// then the tax code, then whether a calculation exists, then whether it has anything to bill. The
// cancelled job at the end comes ahead of the last three.
TEST_F(DraftFromCalculation, ChecksComeInTheirOrder) {
  auto unconfigured = draft("ust19", ctx);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(rule_of(unconfigured.error()), "invoicing_not_configured");
  configure_invoicing();

  auto unknown_code = draft("ust7", ctx);
  ASSERT_FALSE(unknown_code);
  const auto* validation = unknown_code.error().get_if<Error::Validation>();
  ASSERT_TRUE(validation) << unknown_code.error().message();
  ASSERT_EQ(validation->errors.size(), 1u);
  EXPECT_EQ(validation->errors.items()[0].field, "tax_code");
  EXPECT_EQ(validation->errors.items()[0].code, "unknown");

  auto missing = draft("ust19", ctx);
  ASSERT_FALSE(missing);
  EXPECT_EQ(rule_of(missing.error()), "calculation_missing");

  // A calculation without panels or items can be saved, so the next refusal says empty and no
  // longer missing.
  ASSERT_TRUE(save(CalculationData{}, std::nullopt));
  auto empty = draft("ust19", ctx);
  ASSERT_FALSE(empty);
  EXPECT_EQ(rule_of(empty.error()), "calculation_empty");

  force_status("storniert");
  // The tax code is unknown again and the calculation still empty, yet the cancelled job is what
  // gets reported.
  auto cancelled = draft("ust7", ctx);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(rule_of(cancelled.error()), "job_cancelled");
  EXPECT_EQ(scalar("SELECT count(*) FROM invoice_draft"), "0");
}

TEST_F(DraftFromCalculation, DraftCarriesTheLinesAndTheServiceDate) {
  configure_invoicing();
  // The save has to come before the status change, because a paid job refuses new calculations
  // with job_frozen.
  ASSERT_TRUE(save(data(4500), std::nullopt));
  force_status("bezahlt");  // drafting is still allowed
  auto at = ctx;
  // Half an hour before midnight UTC, when it is already 1 July in Germany. The job has no repair
  // end, so the service date comes from this time, and the expected 30 June shows that the UTC day
  // counts.
  at.now = *brenvolta_core::Timestamp::parse("2025-06-30T23:30:00Z");
  const auto op = OperationId::new_id();
  auto made = draft("ust19", at, op);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->meta.version, 1u);
  EXPECT_EQ(made->data.job_id, job.id);
  EXPECT_EQ(made->data.customer_id, job.data.customer_id);
  EXPECT_EQ(made->data.service_date->to_string(), "2025-06-30");
  ASSERT_FALSE(made->data.lines.empty());
  EXPECT_EQ(made->data.lines[0].tax_code, "ust19");

  auto replay = draft("ust19", at, op);
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, *made);
  EXPECT_EQ(scalar("SELECT count(*) FROM invoice_draft"), "1");

  auto trail = queries::audit_trail(*store, "invoice_draft", made->id.to_string());
  ASSERT_TRUE(trail);
  ASSERT_EQ(trail->size(), 1u);
  EXPECT_EQ((*trail)[0].action, "created");
  // The audit entry records which version of the calculation the draft was made from.
  EXPECT_EQ((*trail)[0].details["calculation_version"], 1);

  // With a repair end on the job, the service date follows that day and no longer the time of
  // drafting. The call below uses a new operation id, so it makes a second draft instead of
  // replaying the first.
  exec("UPDATE job SET repair_end = '2025-05-02', version = version + 1 WHERE id = '" +
       job.id.to_string() + "'");
  auto dated = draft("ust19", at);
  ASSERT_TRUE(dated) << dated.error().message();
  EXPECT_EQ(dated->data.service_date->to_string(), "2025-05-02");
}

}  // namespace
