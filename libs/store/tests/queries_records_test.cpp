/*
 * Checks the list, search, single-read and name-lookup queries for customers, employees, vehicles
 * and jobs. Records are created through the record services inside write, so they get real ids,
 * numbers and normalized values; raw SQL through exec then sets up states that are awkward to
 * reach that way. The fixture's helpers return the stored record for later steps and reduce lists
 * to short labels, so one comparison covers both content and order. The queries take an
 * organization id, and several tests repeat a call with a second organization to show that its
 * records stay apart.
 */
#include <brenvolta_store/queries/records.hpp>

#include "services_fixture.hpp"

namespace {

using brenvolta_core::CustomerData;
using brenvolta_core::CustomerKind;
using brenvolta_core::JobStatus;
using brenvolta_core::OperationId;
using brenvolta_store::SqliteTx;
namespace queries = brenvolta_store::queries;
namespace records = brenvolta_core::services::records;

class RecordQueries : public ServicesTest {
 protected:
  // Runs the create service with a fresh operation id and returns the record as stored. Tests need
  // its id to link vehicles and jobs, and compare later reads with it.
  brenvolta_core::Customer add(CustomerData data) {
    auto made = write([&](SqliteTx& tx) {
      return records::create_customer(tx, ctx, OperationId::new_id(), data);
    });
    EXPECT_TRUE(made) << made.error().message();
    return *made;
  }

  // Fills just one of the two names that customers are sorted and labelled by; individual fills
  // the other.
  static CustomerData company(const std::string& name) {
    CustomerData data;
    data.kind = CustomerKind::Business;
    data.company_name = name;
    data.country_code = "DE";
    return data;
  }

  static CustomerData individual(std::optional<std::string> first, const std::string& last) {
    CustomerData data;
    data.kind = CustomerKind::Individual;
    data.first_name = std::move(first);
    data.last_name = last;
    data.country_code = "DE";
    return data;
  }

  // An empty owner makes a vehicle that belongs to no customer. The registration may be stored in
  // another form than it was passed, so compare with the returned record and not with the
  // argument.
  brenvolta_core::Vehicle add_vehicle(std::optional<brenvolta_core::CustomerId> owner,
                                      std::optional<std::string> registration,
                                      const std::string& make,
                                      std::optional<std::string> model = {}) {
    brenvolta_core::VehicleData data;
    data.customer_id = owner;
    data.registration_number = std::move(registration);
    data.make = make;
    data.model = std::move(model);
    auto made = write([&](SqliteTx& tx) {
      return records::create_vehicle(tx, ctx, OperationId::new_id(), data);
    });
    EXPECT_TRUE(made) << made.error().message();
    return *made;
  }

  // Keeps the order of the list, so comparing the result checks sorting as well. The label
  // overload is picked by record type; a new record type needs its own overload below.
  template <typename Records>
  static std::vector<std::string> names(const Records& list) {
    std::vector<std::string> out;
    for (const auto& record : list) out.push_back(label(record));
    return out;
  }
  // The company name wins over the last name, the same choice the customer list sorts by.
  static std::string label(const brenvolta_core::Customer& c) {
    return c.data.company_name ? *c.data.company_name : c.data.last_name.value_or("");
  }
  static std::string label(const brenvolta_core::Employee& e) { return e.data.last_name; }
  // A missing registration shows as a dash, as in "- Audi", so it can't be mistaken for an empty
  // one.
  static std::string label(const brenvolta_core::Vehicle& v) {
    return v.data.registration_number.value_or("-") + " " + v.data.make;
  }
  static std::string label(const brenvolta_core::Job& j) { return j.job_number; }

  // A search of nullopt means no filter. The function returns a value, so it can't use the ASSERT
  // macros: an error is recorded as a failure and an empty list goes back to the test.
  std::vector<std::string> customers(std::optional<std::string_view> search,
                                     bool include_archived = false) {
    auto list = queries::list_customers(*store, ctx.organization_id, search, include_archived);
    EXPECT_TRUE(list) << list.error().message();
    return list ? names(*list) : std::vector<std::string>{};
  }
};

// By plain byte order "adler" would come after "Becker", since capitals sort before small letters.
// Ignoring case puts it first. The two adlers tie, and the first name places Anna before Zoe
// although Zoe was added earlier.
TEST_F(RecordQueries, CustomersSortByCompanyOrLastNameIgnoringAsciiCaseAndHideArchived) {
  add(company("Bauer GmbH"));
  add(individual("Eva", "Becker"));
  add(individual("Zoe", "adler"));
  add(individual("Anna", "adler"));
  auto gone = add(company("Alt AG"));
  archive_customer(gone);

  EXPECT_EQ(customers(std::nullopt),
            (std::vector<std::string>{"adler", "adler", "Bauer GmbH", "Becker"}));
  auto list = queries::list_customers(*store, ctx.organization_id, std::nullopt, false);
  EXPECT_EQ((*list)[0].data.first_name, "Anna");
  EXPECT_EQ(customers(std::nullopt, true),
            (std::vector<std::string>{"adler", "adler", "Alt AG", "Bauer GmbH", "Becker"}));
  // Another organization's customers never show.
  auto other_org = brenvolta_core::OrganizationId::new_id();
  // Archived records are included here, so the empty result comes from the organization and not
  // from the archive filter.
  EXPECT_TRUE(queries::list_customers(*store, other_org, std::nullopt, true)->empty());
}

// Each of the first three customers holds one LIKE special character in its name, so a search for
// that character must find exactly that customer. Unescaped, "%" and "_" would match everyone. The
// fourth has none and carries the contact fields.
TEST_F(RecordQueries, SearchMatchesTheSpecialCharactersLiterally) {
  auto percent = company("100% Lack");
  percent.city = "Graz";
  add(percent);
  add(company("Lack_Profi"));
  add(company("Dellen\\Doktor"));
  auto plain = company("Autohaus Huber");
  plain.email = "info@huber.de";
  plain.phone = "+49 89 1234";
  plain.street = "Lackgasse 5";
  plain.postal_code = "80331";
  add(plain);

  EXPECT_EQ(customers("%"), (std::vector<std::string>{"100% Lack"}));
  EXPECT_EQ(customers("_"), (std::vector<std::string>{"Lack_Profi"}));
  EXPECT_EQ(customers("\\"), (std::vector<std::string>{"Dellen\\Doktor"}));
  EXPECT_EQ(customers("0%"), (std::vector<std::string>{"100% Lack"}));
  // Trimmed to "lack", this matches two names in any ASCII case. Autohaus Huber has "Lackgasse" in
  // its street and must still be left out.
  EXPECT_EQ(customers("  lack "), (std::vector<std::string>{"100% Lack", "Lack_Profi"}));
  // The next three searches hit the email, the phone and the city, none of which appear in the
  // label that is returned.
  EXPECT_EQ(customers("HUBER.DE"), (std::vector<std::string>{"Autohaus Huber"}));
  EXPECT_EQ(customers("89 12"), (std::vector<std::string>{"Autohaus Huber"}));
  EXPECT_EQ(customers("graz"), (std::vector<std::string>{"100% Lack"}));
  // Street and postal code are not searched.
  EXPECT_TRUE(customers("Lackgasse").empty());
  EXPECT_TRUE(customers("80331").empty());
  // A quote in the search is data, not SQL.
  EXPECT_TRUE(customers("' OR 1=1 --").empty());
}

// SQLite's LIKE folds the case of ASCII letters and no others. So "öz" misses "Öztürk", while "jö"
// finds "Jörg": the J is folded and the ö is already the same.
TEST_F(RecordQueries, UmlautsCompareExactly) {
  add(individual("Jörg", "Öztürk"));
  EXPECT_EQ(customers("Öz"), (std::vector<std::string>{"Öztürk"}));
  EXPECT_TRUE(customers("öz").empty());
  EXPECT_EQ(customers("jö"), (std::vector<std::string>{"Öztürk"}));
}

// The expected order is the exact reverse of the order of insertion, so a list that is merely
// returned as stored would fail.
TEST_F(RecordQueries, EmployeesSortByLastThenFirstNameAndSearchTheirColumns) {
  struct In {
    std::optional<std::string> first;
    std::string last;
    std::optional<std::string> role;
  } people[] = {{"Max", "brunner", "Ausbeuler"},
                {"Anna", "Brunner", "Büro"},
                {std::nullopt, "Aigner", "Lackierer_in"}};
  brenvolta_core::EmployeeId last_id;
  for (const auto& p : people) {
    brenvolta_core::EmployeeData data;
    data.first_name = p.first;
    data.last_name = p.last;
    data.role = p.role;
    // Every employee gets this note, so the empty result for "Halle" below shows that notes are
    // not searched.
    data.notes = "Schlüssel Halle 2";
    auto made = write([&](SqliteTx& tx) {
      return records::create_employee(tx, ctx, OperationId::new_id(), data);
    });
    ASSERT_TRUE(made);
    // After the loop this is the id of Aigner, the employee archived at the end.
    last_id = made->id;
  }
  auto all = queries::list_employees(*store, ctx.organization_id, std::nullopt, false);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].data.last_name, "Aigner");
  EXPECT_EQ((*all)[1].data.first_name, "Anna");
  EXPECT_EQ((*all)[2].data.first_name, "Max");
  // The one underscore is in the role "Lackierer_in", so this shows both that roles are searched
  // and that the character is taken literally.
  EXPECT_EQ(names(*queries::list_employees(*store, ctx.organization_id, "_", false)),
            (std::vector<std::string>{"Aigner"}));
  EXPECT_TRUE(queries::list_employees(*store, ctx.organization_id, "Halle", false)->empty());

  ASSERT_TRUE(write([&](SqliteTx& tx) {
    return records::set_employee_archived(tx, ctx, OperationId::new_id(), last_id, 1, true);
  }));
  EXPECT_EQ(queries::list_employees(*store, ctx.organization_id, std::nullopt, false)->size(), 2u);
  EXPECT_EQ(queries::list_employees(*store, ctx.organization_id, std::nullopt, true)->size(), 3u);
}

// Five vehicles are added and one is archived. The archived one belongs to the owner being listed,
// so it would show up there if the filter were missing.
TEST_F(RecordQueries, VehiclesAreActiveOnlyOfTheCustomerSortedCaseSensitively) {
  auto owner = add(individual("Anna", "Huber"));
  auto other = add(individual("Ben", "Maier"));
  add_vehicle(owner.id, "b-ab 12", "VW");
  add_vehicle(owner.id, "B-AB 12", "Opel", "Corsa_E");
  add_vehicle(owner.id, std::nullopt, "Audi");
  add_vehicle(other.id, "M-XY 9", "BMW");
  auto parked = add_vehicle(owner.id, "A-AA 1", "Seat");
  ASSERT_TRUE(write([&](SqliteTx& tx) {
    return records::set_vehicle_archived(tx, ctx, OperationId::new_id(), parked.id, 1, true);
  }));
  // Normalization writes registrations in capitals; older rows may differ.
  exec(
      "UPDATE vehicle SET registration_number = 'b-ab 12', version = version + 1 WHERE make = "
      "'VW'");

  // SQLite sorts NULL before any text, so the Audi without a registration leads. Then "B-AB 12"
  // comes before "b-ab 12" because capitals have lower byte values; if case were ignored the two
  // would tie.
  auto of_owner = queries::list_vehicles(*store, ctx.organization_id, owner.id, std::nullopt);
  ASSERT_TRUE(of_owner) << of_owner.error().message();
  EXPECT_EQ(names(*of_owner), (std::vector<std::string>{"- Audi", "B-AB 12 Opel", "b-ab 12 VW"}));
  auto all = queries::list_vehicles(*store, ctx.organization_id, std::nullopt, std::nullopt);
  EXPECT_EQ(all->size(), 4u);
  // The underscore is in the model "Corsa_E" alone, so the model is searched too.
  EXPECT_EQ(names(*queries::list_vehicles(*store, ctx.organization_id, std::nullopt, "_")),
            (std::vector<std::string>{"B-AB 12 Opel"}));
  EXPECT_EQ(names(*queries::list_vehicles(*store, ctx.organization_id, std::nullopt, "bmw")),
            (std::vector<std::string>{"M-XY 9 BMW"}));
  // Owner and search text must both hold: there is a VW, but it belongs to Anna.
  EXPECT_TRUE(queries::list_vehicles(*store, ctx.organization_id, other.id, "VW")->empty());
}

TEST_F(RecordQueries, JobsNewestNumberFirstAndFilteredByStatus) {
  auto owner = add(individual("Anna", "Huber"));
  std::vector<brenvolta_core::Job> jobs;
  for (int i = 0; i < 3; ++i) {
    brenvolta_core::JobData data;
    data.customer_id = owner.id;
    auto job = write(
        [&](SqliteTx& tx) { return records::create_job(tx, ctx, OperationId::new_id(), data); });
    ASSERT_TRUE(job);
    jobs.push_back(*job);
  }
  // The row now differs from the copy in jobs[1]. The single read at the end therefore compares
  // jobs[0], whose row was left alone.
  exec("UPDATE job SET status = 'bezahlt', version = version + 1 WHERE job_number = 'A-00002'");

  auto all = queries::list_jobs(*store, ctx.organization_id, std::nullopt);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(names(*all), (std::vector<std::string>{"A-00003", "A-00002", "A-00001"}));
  EXPECT_EQ(names(*queries::list_jobs(*store, ctx.organization_id, JobStatus::Bezahlt)),
            (std::vector<std::string>{"A-00002"}));
  // A new job starts as Anfrage, so the two jobs not updated above are counted here.
  EXPECT_EQ(queries::list_jobs(*store, ctx.organization_id, JobStatus::Anfrage)->size(), 2u);
  EXPECT_TRUE(queries::list_jobs(*store, ctx.organization_id, JobStatus::Storniert)->empty());

  auto one = queries::job(*store, ctx.organization_id, jobs[0].id);
  // The outer check is for an error, the inner one for a job having been found.
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(**one, jobs[0]);
}

// The jobs of one customer or one vehicle are those of the organization's
// whole list that name it, in the list's order: archived and cancelled jobs
// included, a customer's job on another customer's vehicle counted for the
// job's customer and for the vehicle, job numbers whose text order differs
// from their creation order, and another organization's job on the same
// customer and vehicle only in that organization.
TEST_F(RecordQueries, JobsOfACustomerOrVehicleAreTheWholeListsJobsOfItInItsOrder) {
  auto anna = add(individual("Anna", "Huber"));
  auto ben = add(individual("Ben", "Maier"));
  // Cem gets no jobs, and neither does the Opel below, so the loops further down also cover an
  // empty result.
  auto idle = add(individual("Cem", "Yilmaz"));
  auto annas_car = add_vehicle(anna.id, "G-1", "VW");
  auto bens_car = add_vehicle(ben.id, "G-2", "BMW");
  auto spare = add_vehicle(std::nullopt, "G-3", "Opel");
  // Job numbers follow the order of these calls. The statements below pick jobs by number, so
  // adding or moving a call means changing them and the expected lists too.
  const auto job_of = [&](const brenvolta_core::Customer& customer,
                          std::optional<brenvolta_core::VehicleId> vehicle) {
    brenvolta_core::JobData data;
    data.customer_id = customer.id;
    data.vehicle_id = vehicle;
    auto job = write(
        [&](SqliteTx& tx) { return records::create_job(tx, ctx, OperationId::new_id(), data); });
    EXPECT_TRUE(job) << job.error().message();
  };
  job_of(anna, std::nullopt);  // A-00001
  job_of(anna, annas_car.id);  // A-00002, archived below
  job_of(ben, bens_car.id);    // A-00003
  job_of(ben, annas_car.id);   // A-00004, cancelled below
  job_of(anna, bens_car.id);   // A-00005
  job_of(anna, annas_car.id);  // A-00006, paid below
  exec(
      "UPDATE job SET archived_at = updated_at, version = version + 1 "
      "WHERE job_number = 'A-00002'");
  exec("UPDATE job SET status = 'storniert', version = version + 1 WHERE job_number = 'A-00004'");
  exec("UPDATE job SET status = 'bezahlt', version = version + 1 WHERE job_number = 'A-00006'");
  // Copies of A-00001 on Anna's car written last under numbers that sort
  // first and last, and one in another organization.
  const auto foreign = brenvolta_core::OrganizationId::new_id();
  // The temporary table holds one full copy of the job row, so the new rows can be made without
  // naming each column. The second organization needs its own row before a job can point to it.
  exec("INSERT INTO organization (id, name, created_at) VALUES ('" + foreign.to_string() +
       "', 'Andere', '2025-01-01T00:00:00.000Z');\n"
       "CREATE TEMP TABLE copied AS SELECT * FROM job WHERE job_number = 'A-00001';\n"
       "UPDATE copied SET vehicle_id = '" +
       annas_car.id.to_string() + "';");
  // Numbers are compared as text from high to low: Z-1 comes first, and A-0 last because it is the
  // beginning of A-00001. Both are written after the others, so sorting by creation would put them
  // elsewhere.
  const std::pair<std::string, std::string> copies[] = {{"Z-1", ctx.organization_id.to_string()},
                                                        {"A-0", ctx.organization_id.to_string()},
                                                        {"A-00009", foreign.to_string()}};
  // Each pass rewrites the single copy and then inserts it. The id must be new every time, as the
  // three rows would otherwise share it.
  for (const auto& [number, organization] : copies) {
    exec("UPDATE temp.copied SET id = '" + brenvolta_core::JobId::new_id().to_string() +
         "', job_number = '" + number + "', organization_id = '" + organization +
         "';\nINSERT INTO job SELECT * FROM temp.copied;");
  }
  exec("DELETE FROM temp.copied WHERE 1; DROP TABLE temp.copied");

  // Builds the expected answer by filtering the full job list. Erasing keeps the remaining jobs in
  // order, so comparing with it checks order and every field of the jobs.
  const auto whole_list_of = [&](const brenvolta_core::OrganizationId& organization,
                                 const auto& keep) {
    auto all = queries::list_jobs(*store, organization, std::nullopt);
    EXPECT_TRUE(all) << all.error().message();
    std::erase_if(*all, [&](const brenvolta_core::Job& job) { return !keep(job); });
    return *all;
  };
  // In the second organization, Anna and her car should yield the copied job A-00009, although
  // both records belong to the first. The other customers and vehicles should yield nothing there.
  for (const auto& organization : {ctx.organization_id, foreign}) {
    for (const auto* customer : {&anna, &ben, &idle}) {
      auto jobs = queries::customer_jobs(*store, organization, customer->id);
      ASSERT_TRUE(jobs) << jobs.error().message();
      EXPECT_EQ(*jobs, whole_list_of(organization, [&](const brenvolta_core::Job& job) {
        return job.data.customer_id == customer->id;
      })) << label(*customer);
    }
    for (const auto* vehicle : {&annas_car, &bens_car, &spare}) {
      auto jobs = queries::vehicle_jobs(*store, organization, vehicle->id);
      ASSERT_TRUE(jobs) << jobs.error().message();
      EXPECT_EQ(*jobs, whole_list_of(organization, [&](const brenvolta_core::Job& job) {
        return job.data.vehicle_id == vehicle->id;
      })) << label(*vehicle);
    }
  }
  // Written out by hand, so an error shared by the full list and the narrower queries can't go
  // unnoticed. Ben's jobs A-00003 and A-00004 are absent.
  EXPECT_EQ(names(*queries::customer_jobs(*store, ctx.organization_id, anna.id)),
            (std::vector<std::string>{"Z-1", "A-00006", "A-00005", "A-00002", "A-00001", "A-0"}));
  // A-00004 is here because Ben's job was on Anna's car. A-00001 has no vehicle and A-00005 was on
  // Ben's car, so both are absent.
  EXPECT_EQ(names(*queries::vehicle_jobs(*store, ctx.organization_id, annas_car.id)),
            (std::vector<std::string>{"Z-1", "A-00006", "A-00004", "A-00002", "A-0"}));
  EXPECT_EQ(names(*queries::customer_jobs(*store, foreign, anna.id)),
            (std::vector<std::string>{"A-00009"}));
}

// Each finds its jobs through the record's own index, never by walking the
// organization's jobs.
TEST_F(RecordQueries, JobsOfACustomerOrVehicleAreSoughtByItsIndex) {
  // Pairs each statement with the search step expected of it. The index covers the customer or
  // vehicle alone, so the organization has to be checked on the rows found.
  const std::pair<const std::string*, std::string> plans[] = {
      {&queries::customer_jobs_statement(),
       "SEARCH job USING INDEX job_by_customer (customer_id=?)"},
      {&queries::vehicle_jobs_statement(), "SEARCH job USING INDEX job_by_vehicle (vehicle_id=?)"}};
  for (const auto& [statement, search] : plans) {
    // EXPLAIN QUERY PLAN describes the statement without running it, so its parameters can stay
    // unbound. The text of each step is in column 3.
    auto plan = conn().prepare("EXPLAIN QUERY PLAN " + *statement);
    ASSERT_TRUE(plan) << plan.error().message;
    std::vector<std::string> steps;
    while (*plan->step()) steps.push_back(*plan->row().text(3));
    // Two steps are allowed: the index search, then a sort, since the index doesn't deliver the
    // jobs in list order. The wording is SQLite's own and can change between its releases.
    EXPECT_EQ(steps, (std::vector<std::string>{search, "USE TEMP B-TREE FOR ORDER BY"}));
  }
}

// A single read has two layers: an error, or an optional record. An unknown id and an id from
// another organization both give an empty optional and not an error, so a caller can't tell them
// apart.
TEST_F(RecordQueries, SingleReadsIncludeArchivedRecordsOfTheOrganizationOnly) {
  // Uses the record returned by the archive step, because the one from add no longer matches the
  // stored row.
  auto customer = archive_customer(add(individual("Anna", "Huber")));
  auto read = queries::customer(*store, ctx.organization_id, customer.id);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, customer);
  EXPECT_TRUE((*read)->meta.archived_at);
  auto foreign = brenvolta_core::OrganizationId::new_id();
  EXPECT_EQ(*queries::customer(*store, foreign, customer.id), std::nullopt);
  EXPECT_EQ(*queries::vehicle(*store, ctx.organization_id, brenvolta_core::VehicleId::new_id()),
            std::nullopt);
  EXPECT_EQ(*queries::employee(*store, ctx.organization_id, brenvolta_core::EmployeeId::new_id()),
            std::nullopt);
  auto vehicle = add_vehicle(std::nullopt, "G-1", "VW");
  EXPECT_EQ(**queries::vehicle(*store, ctx.organization_id, vehicle.id), vehicle);
}

TEST_F(RecordQueries, NamesByIdFindEachNamedRecordOfTheOrganizationOnce) {
  using Name = queries::RecordName<brenvolta_core::CustomerId>;
  auto anna = archive_customer(add(individual("Anna", "Huber")));
  // Without a first name the result must be just "Maier", with no leading space.
  auto ben = add(individual(std::nullopt, "Maier"));
  auto firm = add(company("Dellen & Co"));
  add(individual("Cem", "Yilmaz"));
  const auto missing = brenvolta_core::CustomerId::new_id();
  // Ben is asked for twice and one id has no record. Three names should come back: the repeat adds
  // nothing, the unknown id is skipped without an error, and the archived Anna is still named.
  const std::vector<brenvolta_core::CustomerId> ids = {ben.id, missing, anna.id, ben.id, firm.id};

  auto found = queries::customer_names(*store, ctx.organization_id, ids);
  ASSERT_TRUE(found) << found.error().message();
  // Sorted here so that the test doesn't depend on the order in which the query returns names,
  // which need not follow the ids.
  std::ranges::sort(*found, {}, &Name::name);
  EXPECT_EQ(*found, (std::vector<Name>{
                        {anna.id, "Anna Huber"}, {firm.id, "Dellen & Co"}, {ben.id, "Maier"}}));
  auto foreign = brenvolta_core::OrganizationId::new_id();
  EXPECT_TRUE(queries::customer_names(*store, foreign, ids)->empty());
  // No ids means no names, not the names of the whole organization.
  EXPECT_TRUE(queries::customer_names(*store, ctx.organization_id, {})->empty());

  // One vehicle has every part of a label and the other just a make. Missing parts must take their
  // separator with them, so the second label is plain "Opel".
  auto full = add_vehicle(ben.id, "G-1", "VW", "Golf");
  auto bare = add_vehicle(std::nullopt, std::nullopt, "Opel");
  const std::vector<brenvolta_core::VehicleId> vehicle_ids = {full.id, bare.id};
  auto labels = queries::vehicle_labels(*store, ctx.organization_id, vehicle_ids);
  ASSERT_TRUE(labels) << labels.error().message();
  std::ranges::sort(*labels, {}, &queries::RecordName<brenvolta_core::VehicleId>::name);
  EXPECT_EQ(*labels, (std::vector<queries::RecordName<brenvolta_core::VehicleId>>{
                         {bare.id, "Opel"}, {full.id, "VW \u00b7 Golf \u00b7 G-1"}}));
  const std::vector<brenvolta_core::EmployeeId> employee_ids = {
      brenvolta_core::EmployeeId::new_id()};
  EXPECT_TRUE(queries::employee_names(*store, ctx.organization_id, employee_ids)->empty());
}

// Anna's row stays valid, yet the call must return an error and not a shortened list, so that a
// damaged row can't pass for a missing customer.
TEST_F(RecordQueries, OneUndecodableRowFailsTheWholeList) {
  add(individual("Anna", "Huber"));
  add(individual("Ben", "Maier"));
  // Lets the next statement store a kind that the column's check would otherwise refuse.
  exec("PRAGMA ignore_check_constraints = ON");
  // "Business" is the name of the C++ enum value, not a text the decoder accepts. The error has to
  // quote both the column and the value, so that the bad row can be traced.
  exec("UPDATE customer SET kind = 'Business', version = version + 1 WHERE last_name = 'Maier'");
  auto list = queries::list_customers(*store, ctx.organization_id, std::nullopt, false);
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().is<brenvolta_core::Error::Storage>());
  EXPECT_NE(list.error().message().find("invalid stored value: kind=Business"), std::string::npos)
      << list.error().message();
}

}  // namespace
