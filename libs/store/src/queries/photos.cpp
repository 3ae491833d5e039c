/*
 * Reads attachment rows and the image bytes that belong to them. Row queries are bound to one
 * organization; attachment_bytes and attachment_thumbnail resolve an id to its row first and use
 * the row's sha256 as the key into the file store. The stored_image functions start from a sha256
 * and look up no row. Scaled document images try a ready copy before a new one is made, and both
 * steps clamp the requested edge alike, so they ask for the same size.
 */
#include <algorithm>
#include <brenvolta_store/attachment_rows.hpp>
#include <brenvolta_store/queries/photos.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/stored_image_size.hpp>
#include <string>

namespace brenvolta_store::queries {

using brenvolta_core::Attachment;
using brenvolta_core::AttachmentId;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;

// The lower bound is applied first, so upper wins if it is ever below kMinEdge, a case std::clamp
// leaves undefined. An edge of 0 comes out as kMinEdge whenever upper allows it.
std::uint32_t clamp_edge(std::uint32_t edge, std::uint32_t upper) {
  return std::min(std::max(edge, kMinEdge), upper);
}

Result<std::optional<Attachment>> attachment(Store& store, const OrganizationId& organization,
                                             const AttachmentId& id) {
  return rows::get_attachment(store.connection(), organization, id);
}

Result<std::vector<Attachment>> list_attachments(Store& store, const OrganizationId& organization,
                                                 const brenvolta_core::JobId& job_id,
                                                 bool include_archived) {
  std::string sql = "SELECT ";
  sql += rows::kAttachmentColumns;
  // With ?3 bound to 1 the OR holds for every row, with 0 only for rows not archived. The id
  // settles the order of rows that share a created_at, so repeated reads list them alike.
  sql +=
      " FROM attachment\n"
      "  WHERE organization_id = ?1 AND job_id = ?2 AND (?3 OR archived_at IS NULL)\n"
      "  ORDER BY created_at, id";
  auto stmt = BRV_TRY(db(store.connection().prepare(sql)));
  return db(read_all_rows(
      stmt, {organization.to_string(), job_id.to_string(), std::int64_t{include_archived ? 1 : 0}},
      rows::read_attachment));
}

// Turns the empty optional of attachment into a not_found error, so the byte functions below can
// use the row without checking for it.
Result<Attachment> require_attachment(Store& store, const OrganizationId& organization,
                                      const AttachmentId& id) {
  auto found = BRV_TRY(attachment(store, organization, id));
  if (!found) {
    return brenvolta_core::fail(brenvolta_core::Error::not_found("attachment", id.to_string()));
  }
  return std::move(*found);
}

Result<std::vector<std::uint8_t>> attachment_bytes(Store& store, const OrganizationId& organization,
                                                   const AttachmentId& id) {
  const auto photo = BRV_TRY(require_attachment(store, organization, id));
  return store.files().read(photo.file.sha256);
}

Result<std::vector<std::uint8_t>> attachment_thumbnail(Store& store,
                                                       const OrganizationId& organization,
                                                       const AttachmentId& id, std::uint32_t edge) {
  const auto photo = BRV_TRY(require_attachment(store, organization, id));
  // Attachment thumbnails have their own upper limit; the document images below are held to
  // kMaxDocumentImageEdge instead.
  return store.files().thumbnail(photo.file.sha256, clamp_edge(edge, kMaxThumbnailEdge));
}

Result<std::vector<std::uint8_t>> stored_image_scaled(Store& store, std::string_view sha256,
                                                      std::uint32_t edge) {
  // The edge goes in as requested because cached_image_scaled clamps it itself, with the same
  // limit as the line below.
  if (auto ready = cached_image_scaled(store, sha256, edge)) return std::move(*ready);
  return store.files().make_thumbnail(sha256, clamp_edge(edge, kMaxDocumentImageEdge));
}

std::optional<std::vector<std::uint8_t>> cached_image_scaled(Store& store, std::string_view sha256,
                                                             std::uint32_t edge) {
  const std::uint32_t clamped = clamp_edge(edge, kMaxDocumentImageEdge);
  auto cached = store.files().cached_thumbnail(sha256, clamped);
  // A cached thumbnail counts only when is_own_copy accepts it for the clamped edge. Otherwise the
  // answer is left to stored_own_copy, and if that is empty too, the caller has to make the copy.
  if (cached && images::is_own_copy(*cached, clamped)) return cached;
  return stored_own_copy(store.files(), sha256, clamped);
}

namespace {

// The edge of the largest copy of an upright `size` that fits `box`, or none
// when the image fits as it is. The copy's longer side is the edge and its
// shorter one rounded (images::thumbnail_size), which stays within the box
// as the box's sides are whole numbers.
std::optional<std::uint32_t> edge_within(images::Size size, images::Size box) {
  if (size.width <= box.width && size.height <= box.height) return std::nullopt;
  // Held in 64 bits so that the products below do not wrap at 32 bits.
  const std::uint64_t longer = std::max(size.width, size.height);
  // For an image of 4000 x 3000 and a box of 1000 x 600, by_width is 4000 * 1000 / 4000 = 1000 and
  // by_height is 4000 * 600 / 3000 = 800. The smaller one, 800, gives a copy of 800 x 600, which
  // fits both sides.
  const std::uint64_t by_width = longer * box.width / size.width;
  const std::uint64_t by_height = longer * box.height / size.height;
  // As longer is at least as large as either side, a quotient reaches 0 only for a box side of 0;
  // the edge is then 1.
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min(by_width, by_height)));
}

}  // namespace

// The flag in the result is true for a scaled copy and false for the stored bytes.
Result<ImageForPrint> stored_image_for_print(Store& store, std::string_view sha256,
                                             images::Size box) {
  const auto size = BRV_TRY(stored_image_size(store.files(), sha256));
  const auto edge = edge_within(size, box);
  if (edge) {
    // Tried before the stored file is read, so a ready copy spares loading the full image.
    if (auto cached = cached_image_scaled(store, sha256, *edge)) {
      return ImageForPrint{std::move(*cached), true};
    }
  }
  auto stored = BRV_TRY(store.files().read(sha256));
  // The stored bytes serve in two cases: the image fits the box already, or it is too large but
  // embeds_as_stored accepts it.
  if (!edge || images::embeds_as_stored(stored)) return ImageForPrint{std::move(stored), false};
  auto copy =
      BRV_TRY(store.files().make_thumbnail(sha256, clamp_edge(*edge, kMaxDocumentImageEdge)));
  return ImageForPrint{std::move(copy), true};
}

}  // namespace brenvolta_store::queries
