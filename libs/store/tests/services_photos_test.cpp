/*
 * Tests the photo services and queries of a job against a SQLite store and its file store. A test
 * first imports a generated JPEG, then registers the stored file as a photo of the job, and from
 * there updates, archives, lists or reads it. Each change names the version it builds on and
 * raises it by one, so the tests pass the versions along by hand. The record and the file are
 * separate: several records may share one file, and scaled copies are cached on disk under the
 * digest and the edge length.
 */
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/attachments.hpp>
#include <brenvolta_store/attachment_rows.hpp>
#include <brenvolta_store/queries/photos.hpp>
#include <filesystem>
#include <kestrulan_testing/images.hpp>

#include "services_fixture.hpp"

namespace {

using brenvolta_core::Attachment;
using brenvolta_core::AttachmentDetails;
using brenvolta_core::AttachmentId;
using brenvolta_core::Error;
using brenvolta_core::JobData;
using brenvolta_core::JobId;
using brenvolta_core::MediaType;
using brenvolta_core::OperationId;
using brenvolta_core::Result;
using brenvolta_core::StoredFile;
using brenvolta_core::pdr::Panel;
using brenvolta_store::SqliteTx;
namespace attachments = brenvolta_core::services::attachments;
namespace records = brenvolta_core::services::records;
namespace queries = brenvolta_store::queries;

// Flattens an error into one string, so tests can compare kind and details at once. A write that
// named version 1 of an attachment now at 2 becomes "conflict:attachment:1:2".
std::string code_of(const Error& error) {
  if (const auto* rule = error.get_if<Error::Rule>()) return rule->code;
  if (const auto* missing = error.get_if<Error::NotFound>()) return "not_found:" + missing->entity;
  if (const auto* conflict = error.get_if<Error::Conflict>()) {
    return "conflict:" + conflict->entity + ":" + std::to_string(conflict->expected_version) + ":" +
           std::to_string(conflict->current_version);
  }
  if (error.is<Error::Validation>()) return "validation:" + error.message();
  return error.message();
}

// Gives each test a job without photos and wraps the services in write transactions. The helpers
// take their time from later(), so a test can state the exact time it expects.
class PhotoServices : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // A fatal failure in the base SetUp does not stop this function by itself.
    if (HasFatalFailure()) return;
    auto customer = make_customer();
    JobData data;
    data.customer_id = customer.id;
    auto made = write(
        [&](SqliteTx& tx) { return records::create_job(tx, ctx, OperationId::new_id(), data); });
    ASSERT_TRUE(made) << made.error().message();
    job_id = made->id;
  }

  // A real image in the file store.
  StoredFile stored_image(int width = 40, int height = 30) {
    // The same size gives the same bytes, so a test can build the image again and compare it with
    // what the store returns.
    auto stored = store->files().import_bytes(kestrulan_testing::jpeg_file(width, height));
    EXPECT_TRUE(stored) << stored.error().message();
    return *stored;
  }

  // An empty JobId stands for the fixture's job; a test passes another id only to aim at a job
  // that does not exist.
  Result<Attachment> register_photo(const StoredFile& file, const AttachmentDetails& details = {},
                                    OperationId op = OperationId::new_id(), int seconds_later = 0,
                                    JobId job = JobId()) {
    const auto when = later(seconds_later);
    const JobId target = job == JobId() ? job_id : job;
    return write([&](SqliteTx& tx) {
      return attachments::register_photo(tx, when, op, target, "IMG_0001.JPG", file, details);
    });
  }

  Result<Attachment> update(const Attachment& photo, std::uint64_t version,
                            const AttachmentDetails& details) {
    // Five seconds later on each call, which lets a test expect this time as updated_at.
    const auto when = later(5);
    return write([&](SqliteTx& tx) {
      return attachments::update_photo(tx, when, OperationId::new_id(), photo.id, version, details);
    });
  }

  // Serves for archiving and restoring alike. The version must be the photo's current one, which
  // each successful call raises.
  Result<Attachment> set_archived(const Attachment& photo, std::uint64_t version, bool archived,
                                  int seconds_later) {
    const auto when = later(seconds_later);
    return write([&](SqliteTx& tx) {
      return attachments::set_photo_archived(tx, when, OperationId::new_id(), photo.id, version,
                                             archived);
    });
  }

  // Reads the newest row of the whole audit log, so call it right after the change in question.
  std::string last_action() {
    return scalar("SELECT action FROM audit_log ORDER BY rowid DESC LIMIT 1");
  }

  JobId job_id;
};

TEST_F(PhotoServices, RegistersOnceUnderAnOperationAndRecordsTheChange) {
  const auto file = stored_image();
  const auto op = OperationId::new_id();
  const AttachmentDetails details{Panel::parse("motorhaube"), std::nullopt};
  auto first = register_photo(file, details, op);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->meta.version, 1u);
  EXPECT_EQ(first->file, file);
  EXPECT_EQ(scalar("SELECT panel FROM attachment"), "motorhaube");
  EXPECT_EQ(last_action(), "added");
  // Compares the raw text, so the order of the keys and the lack of spaces count as well.
  EXPECT_EQ(scalar("SELECT details FROM audit_log ORDER BY rowid DESC LIMIT 1"),
            R"({"job_id":")" + job_id.to_string() + R"(","sha256":")" + file.sha256 + R"("})");
  EXPECT_EQ(scalar("SELECT json_extract(payload, '$.original_name') FROM sync_outbox ORDER BY "
                   "rowid DESC LIMIT 1"),
            "IMG_0001.JPG");

  auto replay = register_photo(file, details, op);
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, *first);
  EXPECT_EQ(scalar("SELECT count(*) FROM attachment"), "1");
  // The operation id is already taken by a request with other details, so this one is refused
  // instead of replayed.
  auto other = register_photo(file, {std::nullopt, "anders"}, op);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is<Error::IdempotencyMismatch>());

  auto read = queries::attachment(*store, ctx.organization_id, first->id);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, *first);
  // A foreign organization gets a successful read that holds nothing, not an error.
  auto elsewhere = queries::attachment(*store, brenvolta_core::OrganizationId::new_id(), first->id);
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(*elsewhere) << "photos of another organization are never found";
}

TEST_F(PhotoServices, RefusedRegistrationsWriteNothing) {
  // Taken before the image is imported, so the comparison at the end also shows that storing a
  // file alone adds nothing to the counts.
  const auto before = counts();
  const auto file = stored_image();
  // Describes one refused registration. A caption length of 0 means no caption, and an empty job
  // id means the fixture's job.
  struct Case {
    const char* name;
    StoredFile file;
    std::size_t caption_length;
    JobId job;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"no such job", file, 0, JobId::new_id(), "not_found:job"},
      {"bad digest and size", StoredFile{"abc", 0, MediaType::Jpeg}, 0, JobId(),
       "validation:validation failed: sha256: invalid, size_bytes: out_of_range"},
      {"long caption", file, 501, JobId(), "validation:validation failed: caption: too_long"},
  };
  // Each case gets a fresh operation id, so no case can be answered as a replay of another.
  for (const auto& c : cases) {
    AttachmentDetails details;
    if (c.caption_length > 0) details.caption = std::string(c.caption_length, 'x');
    auto refused = register_photo(c.file, details, OperationId::new_id(), 0, c.job);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(code_of(refused.error()), c.code) << c.name;
  }
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(scalar("SELECT count(*) FROM attachment"), "0");
}

// An update replaces the details as a whole. Leaving out the panel clears "dach", and a caption of
// blanks alone is stored as none.
TEST_F(PhotoServices, UpdatesReplaceTheDetailsAtTheirVersion) {
  auto photo = register_photo(stored_image(), {Panel::parse("dach"), "Hagel"});
  ASSERT_TRUE(photo);
  auto cleared = update(*photo, 1, {std::nullopt, "   "});
  ASSERT_TRUE(cleared) << cleared.error().message();
  EXPECT_EQ(cleared->details, AttachmentDetails{});
  EXPECT_EQ(cleared->meta.version, 2u);
  EXPECT_EQ(cleared->meta.updated_at, later(5).now);
  // In SQL, joining NULL with a text gives NULL, so each column is replaced by the word first.
  // "NULLNULL" means that both are empty.
  EXPECT_EQ(scalar("SELECT coalesce(panel, 'NULL') || coalesce(caption, 'NULL') FROM attachment"),
            "NULLNULL");
  EXPECT_EQ(last_action(), "updated");

  // Both calls run before the loop body, one after the other, and both name version 1 while the
  // photo is at 2. That the second conflict still reports 2 shows that the first refusal did not
  // raise the version.
  for (auto stale : {update(*photo, 1, {std::nullopt, "neu"}), set_archived(*photo, 1, true, 6)}) {
    ASSERT_FALSE(stale);
    EXPECT_EQ(code_of(stale.error()), "conflict:attachment:1:2");
  }
  auto missing = write([&](SqliteTx& tx) {
    return attachments::update_photo(tx, ctx, OperationId::new_id(), AttachmentId::new_id(), 1, {});
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(code_of(missing.error()), "not_found:attachment");
}

// Follows one photo through versions 1 to 5: archived, archived again, edited, restored. Archiving
// twice is a real change each time, with a new version and a new time.
TEST_F(PhotoServices, ArchivingMovesTheTimeAndRestoringClearsIt) {
  auto photo = register_photo(stored_image());
  ASSERT_TRUE(photo);
  auto archived = set_archived(*photo, 1, true, 10);
  ASSERT_TRUE(archived);
  EXPECT_EQ(archived->meta.archived_at, later(10).now);
  EXPECT_EQ(last_action(), "archived");
  auto again = set_archived(*photo, 2, true, 20);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->meta.version, 3u);
  EXPECT_EQ(again->meta.archived_at, later(20).now);
  // An archived photo can still be edited. The edit runs at later(5), before the archiving time,
  // and must leave archived_at at later(20).
  auto edited = update(*photo, 3, {std::nullopt, "noch archiviert"});
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->meta.archived_at, later(20).now);
  auto restored = set_archived(*photo, 4, false, 30);
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->meta.archived_at);
  EXPECT_EQ(restored->meta.version, 5u);
  EXPECT_EQ(last_action(), "restored");
}

TEST_F(PhotoServices, ListsOldestFirstAndArchivedOnlyWhenAsked) {
  const auto file = stored_image();
  // The three photos differ in their registration time, one second apart, which gives the list a
  // definite order.
  auto first = register_photo(file, {}, OperationId::new_id(), 1);
  auto second = register_photo(file, {}, OperationId::new_id(), 2);
  auto third = register_photo(file, {}, OperationId::new_id(), 3);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(second->file.sha256, first->file.sha256) << "one stored file, two records";
  ASSERT_TRUE(set_archived(*second, 1, true, 4));
  // Reduces a listing to its ids in the order returned, so one comparison checks both content and
  // order.
  const auto ids = [&](bool include_archived) {
    auto listed = queries::list_attachments(*store, ctx.organization_id, job_id, include_archived);
    EXPECT_TRUE(listed) << listed.error().message();
    std::vector<AttachmentId> out;
    for (const auto& photo : *listed) out.push_back(photo.id);
    return out;
  };
  EXPECT_EQ(ids(false), (std::vector<AttachmentId>{first->id, third->id}));
  EXPECT_EQ(ids(true), (std::vector<AttachmentId>{first->id, second->id, third->id}));
  // An unknown job gives an empty list and not an error.
  auto other_job = queries::list_attachments(*store, ctx.organization_id, JobId::new_id(), true);
  ASSERT_TRUE(other_job);
  EXPECT_TRUE(other_job->empty());
}

// Spoils one row by raw SQL and expects the reader to answer with a storage error instead of
// passing on a value it does not know.
TEST_F(PhotoServices, StoredRowsThatDoNotDecodeFailTheRead) {
  auto photo = register_photo(stored_image());
  ASSERT_TRUE(photo);
  const auto id = photo->id.to_string();
  // The trigger goes first, so that the raw updates below can reach the row.
  exec("DROP TRIGGER attachment_guard_update");
  struct Case {
    const char* set;
    bool reads;
  };
  // A missing panel is valid. The name must match exactly: "motorhaube" reads, but with a capital
  // letter it does not.
  const Case cases[] = {
      {"panel = NULL", true},
      {"panel = 'motorhaube'", true},
      {"panel = 'Motorhaube'", false},
      {"panel = 'kofferraum_innen'", false},
  };
  for (const auto& c : cases) {
    exec(std::string("UPDATE attachment SET ") + c.set + " WHERE id = '" + id + "'");
    auto read = queries::attachment(*store, ctx.organization_id, photo->id);
    EXPECT_EQ(read.has_value(), c.reads) << c.set;
    if (!read) {
      EXPECT_TRUE(read.error().is<Error::Storage>()) << c.set;
    }
  }
  // Puts the panel back to a valid value, so the failures below come from the other columns alone.
  exec("UPDATE attachment SET panel = NULL WHERE id = '" + id + "'");
  // The table's own checks keep other kinds, media types and sizes out;
  // rows written past them still fail the reader.
  exec("PRAGMA ignore_check_constraints = ON");
  for (const char* set : {"kind = 'video'", "media_type = 'application/pdf'", "size_bytes = -1"}) {
    exec(std::string("UPDATE attachment SET ") + set + " WHERE id = '" + id + "'");
    auto read = queries::attachment(*store, ctx.organization_id, photo->id);
    ASSERT_FALSE(read) << set;
    EXPECT_TRUE(read.error().is<Error::Storage>()) << set;
    auto listed = queries::list_attachments(*store, ctx.organization_id, job_id, true);
    EXPECT_FALSE(listed) << set << ": a list with a bad row fails as a whole";
    // Repairs the row after each pass, so the next one has a single bad column again.
    exec(
        "UPDATE attachment SET kind = 'photo', media_type = 'image/jpeg', size_bytes = 1 WHERE id "
        "= '" +
        id + "'");
  }
}

TEST_F(PhotoServices, FileReadsClampTheEdgeAndNameTheMissingPhoto) {
  auto photo = register_photo(stored_image(300, 200));
  ASSERT_TRUE(photo);
  struct Case {
    std::uint32_t asked, cached;
  };
  // The edge is kept between 64 and 2048: 0 becomes 64, 65 stays as it is, and 5000 becomes 2048.
  // The cached file is named after the edge so limited, even where the image, at 300 by 200, is
  // smaller.
  for (const Case c : {Case{0, 64}, Case{64, 64}, Case{65, 65}, Case{5000, 2048}}) {
    auto jpeg = queries::attachment_thumbnail(*store, ctx.organization_id, photo->id, c.asked);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    EXPECT_TRUE(
        std::filesystem::exists(store->files().thumbnail_path(photo->file.sha256, c.cached)))
        << c.asked;
  }
  // Images for documents have a higher upper limit, so the same request for 5000 is cached under
  // 2400.
  auto document_image = queries::stored_image_scaled(*store, photo->file.sha256, 5000);
  ASSERT_TRUE(document_image);
  EXPECT_TRUE(std::filesystem::exists(store->files().thumbnail_path(photo->file.sha256, 2400)));

  // Reading the photo itself returns the bytes just as they were imported, without scaling.
  auto bytes = queries::attachment_bytes(*store, ctx.organization_id, photo->id);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, kestrulan_testing::jpeg_file(300, 200));
  const auto unknown = AttachmentId::new_id();
  auto missing_bytes = queries::attachment_bytes(*store, ctx.organization_id, unknown);
  auto missing_thumbnail = queries::attachment_thumbnail(*store, ctx.organization_id, unknown, 64);
  // Both reads look up the record first, so an unknown id is reported as a missing attachment and
  // not as a missing file.
  for (const auto& missing : {missing_bytes, missing_thumbnail}) {
    ASSERT_FALSE(missing);
    EXPECT_EQ(code_of(missing.error()), "not_found:attachment");
  }
}

TEST_F(PhotoServices, ADocumentImageThatFitsAsStoredIsTheStoredJpeg) {
  const auto small = stored_image(300, 200);
  // The longer side is exactly 300, so an edge of 300 already fits. The cached query can answer
  // with the stored file although no scaled copy was ever made.
  auto ready = queries::cached_image_scaled(*store, small.sha256, 300);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, kestrulan_testing::jpeg_file(300, 200));
  auto scaled = queries::stored_image_scaled(*store, small.sha256, 300);
  ASSERT_TRUE(scaled) << scaled.error().message();
  EXPECT_EQ(*scaled, *ready);
  // Returning the original must not leave a copy in the cache.
  EXPECT_FALSE(std::filesystem::exists(store->files().thumbnail_path(small.sha256, 300)));

  // Another edge needs a copy, made and cached as before.
  EXPECT_FALSE(queries::cached_image_scaled(*store, small.sha256, 200));
  // An edge of 200 is below the longer side of 300. The cached query above found nothing and made
  // nothing; this call makes the copy and writes it to the cache.
  auto reduced = queries::stored_image_scaled(*store, small.sha256, 200);
  ASSERT_TRUE(reduced);
  EXPECT_NE(*reduced, *ready);
  EXPECT_TRUE(std::filesystem::exists(store->files().thumbnail_path(small.sha256, 200)));
}

}  // namespace
