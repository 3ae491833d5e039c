/*
 * Fixes the JSON form of customers, vehicles, employees and jobs: which keys are written and in
 * what order, that records survive writing and reading, and which message a bad input gives. The
 * entity tests build a record through its create function, compare its keys, then fill in the
 * optional fields by hand and send it through expect_round_trip. The error table at the end works
 * the other way round, feeding handwritten JSON to the readers and comparing complete messages.
 * Fixed ids and one fixed time keep the expected values constant.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <functional>
#include <string>
#include <type_traits>

namespace brenvolta_core {
namespace {

// Checked at compile time: each port must keep at least one pure virtual function, so none of them
// can be instantiated directly. Giving the last pure function of a port a body stops this file
// from compiling.
static_assert(std::is_abstract_v<ports::CustomerRepository> &&
              std::is_abstract_v<ports::VehicleRepository> &&
              std::is_abstract_v<ports::EmployeeRepository> &&
              std::is_abstract_v<ports::JobRepository> && std::is_abstract_v<ports::ChangeLog> &&
              std::is_abstract_v<ports::IdempotencyLog> &&
              std::is_abstract_v<ports::SequenceAllocator> &&
              std::is_abstract_v<ports::SettingsRepository>);

constexpr const char* kOrg = "0190a2b4-c5d6-7e8f-9a0b-000000000001";
constexpr const char* kActor = "0190a2b4-c5d6-7e8f-9a0b-00000000000a";
constexpr const char* kDevice = "0190a2b4-c5d6-7e8f-9a0b-000000000003";
constexpr const char* kCustomer = "0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b";

// Returns equal contexts on each call, so a test can rebuild the expected metadata with
// RecordMeta::created(context()) instead of keeping the first context around. The parse results
// are dereferenced unchecked, so the constants above must stay well-formed.
OperationContext context() {
  return OperationContext{*OrganizationId::parse(kOrg), *ActorId::parse(kActor),
                          *DeviceId::parse(kDevice), *Timestamp::parse("2025-03-07T14:05:09.042Z")};
}

template <typename T>
std::vector<std::string> keys_of(const T& record) {
  // Lists the top-level keys in the order they were written. This needs the ordered JSON type, as
  // a plain nlohmann::json object would give them back sorted by name.
  std::vector<std::string> keys;
  // Held in a named variable because items() refers to the object it is called on; looping over
  // items() of a temporary could leave that reference dangling.
  const auto out = json::to_ordered(record);
  for (const auto& [key, value] : out.items()) keys.push_back(key);
  return keys;
}

template <typename T>
void expect_round_trip(const T& record) {
  // Goes through text and through a parsed value, since the two take different routes into the
  // reader: text arrives in written order with positions, a value with its keys sorted. A failed
  // ASSERT leaves only this function, so the calling test goes on with its next statement.
  auto text = json::to_text(record);
  ASSERT_TRUE(text.has_value());
  auto from_text = json::read_text<T>(*text);
  ASSERT_TRUE(from_text.has_value()) << from_text.error().message() << "\n" << *text;
  EXPECT_EQ(*from_text, record) << *text;
  auto value = json::to_value(record);
  ASSERT_TRUE(value.has_value());
  auto from_value = json::read_value<T>(*value);
  ASSERT_TRUE(from_value.has_value()) << from_value.error().message();
  EXPECT_EQ(*from_value, record);
}

TEST(CustomerJson, WritesEveryKeyAndReadsBack) {
  CustomerData data;
  data.kind = CustomerKind::Business;
  data.company_name = "Beulen GmbH";
  data.country_code = "DE";
  auto customer = Customer::create(context(), data);
  ASSERT_TRUE(customer.has_value());
  EXPECT_EQ(customer->organization_id.to_string(), kOrg);
  // Whole-struct comparison, so a new record must have version 1, equal creation and update stamps
  // and no archive date.
  EXPECT_EQ(customer->meta, RecordMeta::created(context()));
  // Pins the id to UUID version 7, whose leading bits hold a timestamp, so ids made later
  // generally sort after earlier ones.
  EXPECT_EQ(customer->id.uuid().version(), 7u);
  // The layout is two ids, twelve data keys and six metadata keys, 20 in all, on one level. A
  // field added to the customer data has to be entered here at its written position.
  EXPECT_EQ(keys_of(*customer),
            (std::vector<std::string>{
                "id",         "organization_id", "kind",        "company_name", "first_name",
                "last_name",  "street",          "postal_code", "city",         "country_code",
                "email",      "phone",           "vat_id",      "notes",        "version",
                "created_at", "updated_at",      "created_by",  "updated_by",   "archived_at"}));
  auto out = json::to_ordered(*customer);
  // On a non-const object operator[] inserts null for a key that isn't there, so these null checks
  // alone don't prove the key was written; the key list above does.
  EXPECT_TRUE(out["first_name"].is_null());
  EXPECT_TRUE(out["archived_at"].is_null());
  EXPECT_EQ(out["kind"], "business");
  expect_round_trip(*customer);

  Customer full = *customer;
  // Assigned directly, past create, so nothing checks or trims these values. The order matches the
  // key list from kind to notes, and as most members are text, two swapped entries would still
  // compile. The umlaut, the quotes and the line break are there to test escaping.
  full.data = CustomerData{CustomerKind::Individual,
                           std::nullopt,
                           "Max",
                           "Müller",
                           "Hauptstr. 1",
                           "10115",
                           "Berlin",
                           "DE",
                           "max@example.de",
                           "+49 30 1",
                           "DE123456789",
                           "Notiz \"mit\" Zeilen\nzwei"};
  // Raises the version from 1 to 2, which the payload check at the end of this test relies on.
  full.meta = full.meta.changed(context());
  full.meta.archived_at = context().now;
  expect_round_trip(full);

  // Going through a JSON value sorts the keys by name. Of the 20 keys archived_at comes first and
  // version last, after vat_id, so checking both ends of the text is enough to show the sorted
  // form.
  auto payload = json::dump(*json::to_value(full));
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->rfind(R"({"archived_at":)", 0), 0u) << *payload;
  EXPECT_TRUE(payload->ends_with(R"("version":2})")) << *payload;
}

TEST(CustomerJson, CreateRefusesInvalidData) {
  CustomerData data;
  // One letter is too short for a country code, and no last name is set. Both faults appear in a
  // single error, last_name first, whereas the JSON readers below stop at their first problem.
  data.country_code = "D";
  auto customer = Customer::create(context(), data);
  ASSERT_FALSE(customer.has_value());
  EXPECT_EQ(customer.error().text(), "last_name: required, country_code: invalid");
}

TEST(VehicleJson, WritesEveryKeyAndReadsBack) {
  VehicleData data;
  // create cleans its input before storing it: the blanks around the make go, and the VIN loses
  // its hyphen and is put in upper case, leaving 17 characters.
  data.make = " VW ";
  data.vin = "wvw-zzz1kz6w000001";
  auto vehicle = Vehicle::create(context(), data);
  ASSERT_TRUE(vehicle.has_value());
  EXPECT_EQ(vehicle->data.make, "VW");
  EXPECT_EQ(vehicle->data.vin, "WVWZZZ1KZ6W000001");
  EXPECT_EQ(keys_of(*vehicle),
            (std::vector<std::string>{"id", "organization_id", "customer_id", "make", "model",
                                      "variant", "registration_number", "vin", "first_registration",
                                      "color", "mileage_km", "notes", "version", "created_at",
                                      "updated_at", "created_by", "updated_by", "archived_at"}));
  expect_round_trip(*vehicle);

  Vehicle full = *vehicle;
  // From here on the fields are set directly, without the cleaning that create does, so they must
  // already have their final form.
  full.data.customer_id = *CustomerId::parse(kCustomer);
  full.data.model = "Golf";
  full.data.variant = "GTI";
  full.data.registration_number = "B AB 123";
  full.data.first_registration = *CalendarDate::parse("2019-02-28");
  full.data.color = "Blau";
  // The largest value of an unsigned 32-bit integer. It has to survive the trip unchanged, while
  // 4294967296, one more, is refused in the error table below.
  full.data.mileage_km = 4'294'967'295u;
  full.data.notes = "n";
  auto out = json::to_ordered(full);
  EXPECT_EQ(out["first_registration"], "2019-02-28");
  EXPECT_EQ(out["mileage_km"], 4'294'967'295u);
  EXPECT_EQ(out["customer_id"], kCustomer);
  expect_round_trip(full);
}

TEST(EmployeeJson, WritesEveryKeyAndReadsBack) {
  EmployeeData data;
  data.last_name = "Dellmann";
  // A role of blanks only is stored as absent, not as an empty string. That is the work of create;
  // the JSON reader takes blank text as it comes.
  data.role = "  ";
  auto employee = Employee::create(context(), data);
  ASSERT_TRUE(employee.has_value());
  EXPECT_EQ(employee->data.role, std::nullopt);
  EXPECT_EQ(keys_of(*employee),
            (std::vector<std::string>{"id", "organization_id", "first_name", "last_name", "role",
                                      "email", "phone", "notes", "version", "created_at",
                                      "updated_at", "created_by", "updated_by", "archived_at"}));
  expect_round_trip(*employee);
  Employee full = *employee;
  // Given in the order first name, last name, role, e-mail, phone, notes. All six are text, so the
  // compiler won't notice a wrong order.
  full.data = EmployeeData{"Jana", "Dellmann", "Technikerin", "jana@werkstatt.de", "0170", "Notiz"};
  expect_round_trip(full);
}

TEST(JobJson, WritesEveryKeyAndReadsBack) {
  JobData data;
  data.customer_id = *CustomerId::parse(kCustomer);
  data.damage_description = " Hagel ";
  // The job number is supplied by the caller, and create stores it as given.
  auto job = Job::create(context(), "A-00001", data);
  ASSERT_TRUE(job.has_value());
  // A new job starts in this status without a completion time; neither can be chosen through
  // JobData.
  EXPECT_EQ(job->status, JobStatus::Anfrage);
  EXPECT_EQ(job->job_number, "A-00001");
  EXPECT_EQ(job->completed_at, std::nullopt);
  EXPECT_EQ(job->data.damage_description, "Hagel");
  EXPECT_EQ(job->meta, RecordMeta::created(context()));
  // Five keys of the job itself, 16 from its data and six from the metadata make 27. The nine case
  // detail keys, damage_type to repair_location, stand on the same level as the others, with no
  // nested object.
  EXPECT_EQ(keys_of(*job), (std::vector<std::string>{"id",
                                                     "organization_id",
                                                     "job_number",
                                                     "status",
                                                     "completed_at",
                                                     "customer_id",
                                                     "vehicle_id",
                                                     "damage_description",
                                                     "internal_notes",
                                                     "scheduled_start",
                                                     "assigned_actor_id",
                                                     "assigned_employee_id",
                                                     "damage_type",
                                                     "insurance_company",
                                                     "insurance_policy_number",
                                                     "claim_number",
                                                     "deductible",
                                                     "custom_reference",
                                                     "repair_start",
                                                     "repair_end",
                                                     "repair_location",
                                                     "version",
                                                     "created_at",
                                                     "updated_at",
                                                     "created_by",
                                                     "updated_by",
                                                     "archived_at"}));
  expect_round_trip(*job);

  Job full = *job;
  full.status = JobStatus::Abgeschlossen;
  // Status and completion time are set separately here, as direct assignment doesn't link them.
  full.completed_at = context().now;
  // A fresh id differs from run to run, so it is only compared with its own copy after the round
  // trip and never with a literal.
  full.data.vehicle_id = VehicleId::new_id();
  full.data.internal_notes = "intern";
  full.data.scheduled_start = *Timestamp::parse("2025-03-10T08:00:00Z");
  full.data.assigned_actor_id = *ActorId::parse(kActor);
  full.data.assigned_employee_id = EmployeeId::new_id();
  // Nine values in the order of the keys from damage_type to repair_location. The amount is given
  // in cents, so 15000 stands for 150.00.
  full.data.case_details = CaseDetails{"Hagel",
                                       "Allianz",
                                       "P-1",
                                       "S-2",
                                       Money::from_cents(15000),
                                       "R-3",
                                       *CalendarDate::parse("2025-03-10"),
                                       *CalendarDate::parse("2025-03-12"),
                                       "Halle 2"};
  auto out = json::to_ordered(full);
  EXPECT_EQ(out["status"], "abgeschlossen");
  // Money is written as a whole number of cents. The table below shows the reading side: a
  // deductible of 1.5 is refused because an i64 is expected.
  EXPECT_EQ(out["deductible"], 15000);
  EXPECT_EQ(out["repair_end"], "2025-03-12");
  expect_round_trip(full);
  // The data and the case details must also work as records of their own, not only when merged
  // into the keys of a job.
  expect_round_trip(full.data);
  expect_round_trip(full.data.case_details);

  auto data_keys = keys_of(full.data);
  // Seven keys of the job data plus nine case details give 16. If the details were written as a
  // nested object, the count would drop to eight and the last key would no longer be
  // repair_location.
  EXPECT_EQ(data_keys.size(), 16u);
  EXPECT_EQ(data_keys.front(), "customer_id");
  EXPECT_EQ(data_keys.back(), "repair_location");
}

// Reads `input` (JSON text, or a parsed value when `parsed`) as T and gives
// the reader's message, or "ok".
template <typename T>
std::function<std::string()> reading(std::string input, bool parsed = true) {
  // Returns a function instead of a result, so building the table reads nothing and the work
  // happens inside the loop. The input is captured by value because the strings passed in are
  // often temporaries that are gone by then.
  return [input, parsed]() -> std::string {
    // Parsing to a value first keeps only the last of repeated keys and loses the positions. Cases
    // about duplicate keys must therefore pass false to read the text directly, and their messages
    // then end in a line and column.
    Result<T> result =
        parsed ? json::read_value<T>(nlohmann::json::parse(input)) : json::read_text<T>(input);
    if (result) return "ok";
    const auto* s = result.error().template get_if<Error::Serialization>();
    return s ? s->message : result.error().message();
  };
}

// Has no braces and no surrounding commas, so cases can join it with other keys. It leaves out
// archived_at on purpose: the case "customer with archived_at missing" uses it to show that this
// key is optional.
const std::string kMeta =
    R"("version":1,"created_at":"2025-03-07T14:05:09.042Z","updated_at":"2025-03-07T14:05:09.042Z",)"
    R"("created_by":"0190a2b4-c5d6-7e8f-9a0b-00000000000a","updated_by":"0190a2b4-c5d6-7e8f-9a0b-00000000000a")";
// The two leading ids that customer and job share, again without braces. Cases use it to get past
// the id checks and reach the key they are about.
const std::string kIds =
    R"("id":"0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b","organization_id":"0190a2b4-c5d6-7e8f-9a0b-000000000001")";

// Several rules are spread over the cases. Of several missing keys the earliest in written order
// is named, so {"email":null} reports kind and not country_code. Unknown keys are ignored, and
// null counts as absent for optional fields but is an error for a required one. Reading checks
// form, not content: an empty country code or a blank last name passes here, though create refuses
// a country code of "D".
TEST(RecordsJson, ReadingErrors) {
  struct Case {
    const char* name;
    // Runs the read when called and returns the reader's message, or "ok" when the input was
    // accepted.
    std::function<std::string()> read;
    std::string message;
  };
  // CustomerData, VehicleData and EmployeeData also accept an array of exactly 12, 10 or 6
  // elements; too few and too many give different messages. JobData and the complete records
  // refuse arrays. In the duplicate cases the column is that of the closing quote of the second
  // key: in {"status":"anfrage","status":"anfrage"} the second key spans columns 21 to 28, so 28
  // is expected. The negative version case appends -1 after the version 1 in kMeta and relies on
  // the later key winning.
  const Case cases[] = {
      // customer data
      {"customer data without country code",
       reading<CustomerData>(R"({"kind":"individual","last_name":"M"})"),
       "missing field `country_code`"},
      {"customer data without kind and country code", reading<CustomerData>(R"({"email":null})"),
       "missing field `kind`"},
      {"capitalised kind", reading<CustomerData>(R"({"kind":"Individual","country_code":"DE"})"),
       "unknown variant `Individual`, expected `individual` or `business`"},
      {"extra key ignored, null e-mail absent",
       reading<CustomerData>(R"({"kind":"business","country_code":"","extra":1,"email":null})"),
       "ok"},
      {"e-mail as a number",
       reading<CustomerData>(R"({"kind":"business","country_code":"DE","email":5})"),
       "invalid type: integer `5`, expected a string"},
      {"e-mail twice",
       reading<CustomerData>(R"({"kind":"business","country_code":"DE","email":"a","email":"b"})",
                             false),
       "duplicate field `email` at line 1 column 58"},
      {"customer data as an array",
       reading<CustomerData>(
           R"(["business","B GmbH",null,null,null,null,null,"DE",null,null,null,null])"),
       "ok"},
      {"customer data array too short",
       reading<CustomerData>(
           R"(["business","B GmbH",null,null,null,null,null,"DE",null,null,null])"),
       "invalid length 11, expected struct CustomerData with 12 elements"},
      {"customer data array too long",
       reading<CustomerData>(
           R"(["business","B GmbH",null,null,null,null,null,"DE",null,null,null,null,null])"),
       "invalid length 13, expected fewer elements in array"},
      {"customer data as a string", reading<CustomerData>(R"("x")"),
       "invalid type: string \"x\", expected struct CustomerData"},
      // customer
      {"customer without id", reading<Customer>(R"({"kind":"business","country_code":"DE"})"),
       "missing field `id`"},
      {"customer without organization",
       reading<Customer>(R"({"id":"0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b","kind":"business"})"),
       "missing field `organization_id`"},
      {"customer without kind", reading<Customer>("{" + kIds + "," + kMeta + "}"),
       "missing field `kind`"},
      {"customer without version and updated_by",
       reading<Customer>(
           "{" + kIds +
           R"(,"kind":"business","country_code":"DE","created_at":"2025-03-07T14:05:09.042Z","updated_at":"2025-03-07T14:05:09.042Z","created_by":"0190a2b4-c5d6-7e8f-9a0b-00000000000a"})"),
       "missing field `version`"},
      {"customer with archived_at missing",
       reading<Customer>("{" + kIds + R"(,"kind":"business","country_code":"DE",)" + kMeta + "}"),
       "ok"},
      {"customer with negative version",
       reading<Customer>("{" + kIds + R"(,"kind":"business","country_code":"DE",)" + kMeta +
                         R"(,"version":-1})"),
       "invalid value: integer `-1`, expected u64"},
      {"customer with version twice",
       reading<Customer>(
           "{" + kIds + R"(,"kind":"business","country_code":"DE",)" + kMeta + R"(,"version":2})",
           false),
       "duplicate field `version` at line 1 column 348"},
      {"customer as an array", reading<Customer>(R"([])"),
       "invalid type: sequence, expected struct Customer"},
      // vehicle data
      {"vehicle data without make", reading<VehicleData>(R"({"model":"Golf"})"),
       "missing field `make`"},
      {"mileage of -1", reading<VehicleData>(R"({"make":"VW","mileage_km":-1})"),
       "invalid value: integer `-1`, expected u32"},
      {"mileage above u32", reading<VehicleData>(R"({"make":"VW","mileage_km":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"mileage of 12.5", reading<VehicleData>(R"({"make":"VW","mileage_km":12.5})"),
       "invalid type: floating point `12.5`, expected u32"},
      {"first registration in month 13",
       reading<VehicleData>(R"({"make":"VW","first_registration":"2024-13-01"})"),
       "input is out of range"},
      {"first registration as a number",
       reading<VehicleData>(R"({"make":"VW","first_registration":20240101})"),
       "invalid type: integer `20240101`, expected a formatted date string"},
      {"customer id not a uuid", reading<VehicleData>(R"({"make":"VW","customer_id":"abc"})"),
       "UUID parsing failed: invalid length: expected 32, 36, 38 or 45 characters, found 3"},
      {"customer id as a number", reading<VehicleData>(R"({"make":"VW","customer_id":7})"),
       "invalid type: integer `7`, expected a formatted UUID string"},
      {"make as a number", reading<VehicleData>(R"({"make":7})"),
       "invalid type: integer `7`, expected a string"},
      {"extra key ignored, null model absent",
       reading<VehicleData>(R"({"make":"VW","model":null,"extra":[1]})"), "ok"},
      {"vehicle data as an array",
       reading<VehicleData>(R"([null,"VW",null,null,null,null,null,null,null,null])"), "ok"},
      {"vehicle data array too short", reading<VehicleData>(R"([null,"VW"])"),
       "invalid length 2, expected struct VehicleData with 10 elements"},
      {"vehicle as an array", reading<Vehicle>(R"([])"),
       "invalid type: sequence, expected struct Vehicle"},
      // employee data
      {"employee data without last name", reading<EmployeeData>(R"({"first_name":"J"})"),
       "missing field `last_name`"},
      {"employee last name null", reading<EmployeeData>(R"({"last_name":null})"),
       "invalid type: null, expected a string"},
      {"employee blank last name read",
       reading<EmployeeData>(R"({"last_name":"  ","first_name":null,"x":1})"), "ok"},
      {"employee phone twice",
       reading<EmployeeData>(R"({"last_name":"D","phone":"1","phone":"2"})", false),
       "duplicate field `phone` at line 1 column 36"},
      {"employee data array too long",
       reading<EmployeeData>(R"([null,"D",null,null,null,null,null])"),
       "invalid length 7, expected fewer elements in array"},
      {"employee data array too short", reading<EmployeeData>(R"([null,"D"])"),
       "invalid length 2, expected struct EmployeeData with 6 elements"},
      // job
      {"job data without customer", reading<JobData>(R"({"vehicle_id":null})"),
       "missing field `customer_id`"},
      {"job data as an array", reading<JobData>(R"([])"),
       "invalid type: sequence, expected struct JobData"},
      {"job without status",
       reading<Job>("{" + kIds + R"(,"job_number":"A-1","customer_id":")" + kCustomer + "\"," +
                    kMeta + "}"),
       "missing field `status`"},
      {"job without customer and meta",
       reading<Job>("{" + kIds + R"(,"job_number":"A-1","status":"anfrage"})"),
       "missing field `customer_id`"},
      {"job with capitalised status",
       reading<Job>("{" + kIds + R"(,"job_number":"A-1","status":"Anfrage","customer_id":")" +
                    kCustomer + "\"," + kMeta + "}"),
       "unknown variant `Anfrage`, expected one of `anfrage`, `besichtigung`, `kalkulation`, "
       "`angebot_erstellt`, `freigegeben`, `eingeplant`, `in_bearbeitung`, "
       "`qualitaetskontrolle`, `abgeschlossen`, `abgerechnet`, `bezahlt`, `storniert`"},
      {"job with extra key",
       reading<Job>("{" + kIds +
                    R"(,"job_number":"A-1","status":"bezahlt","extra":1,"customer_id":")" +
                    kCustomer + "\"," + kMeta + "}"),
       "ok"},
      {"job with fractional deductible",
       reading<JobData>(R"({"customer_id":")" + std::string(kCustomer) + R"(","deductible":1.5})"),
       "invalid type: floating point `1.5`, expected i64"},
      {"job with repair start not a date",
       reading<JobData>(R"({"customer_id":")" + std::string(kCustomer) +
                        R"(","repair_start":"10.03.2025"})"),
       "input contains invalid characters"},
      {"job as an array", reading<Job>(R"([])"), "invalid type: sequence, expected struct Job"},
      {"job status twice", reading<Job>(R"({"status":"anfrage","status":"anfrage"})", false),
       "duplicate field `status` at line 1 column 28"},
  };
  for (const auto& c : cases) {
    // Compares the complete message, so a changed wording in the readers has to be carried into
    // the table. The case name is printed because every failure points at this same line.
    EXPECT_EQ(c.read(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace brenvolta_core
