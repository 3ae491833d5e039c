#pragma once

// The photos of a job and their files, as the photo commands and the photo
// report use them. Single statements on the store's connection and the
// store's file folder, under the store lock the caller holds. A photo that
// does not exist is reported before any file is touched.
#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/images.hpp>
#include <brenvolta_store/store.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brenvolta_store::queries {

// The edge bounds of scaled images: photo thumbnails 64 to 2,048 pixels,
// images scaled for documents 64 to 2,400.
inline constexpr std::uint32_t kMinEdge = 64;
inline constexpr std::uint32_t kMaxThumbnailEdge = 2048;
inline constexpr std::uint32_t kMaxDocumentImageEdge = 2400;

// `edge` raised to 64 and lowered to `upper`.
std::uint32_t clamp_edge(std::uint32_t edge, std::uint32_t upper);

// The photo of that id in the organization, archived or not.
brenvolta_core::Result<std::optional<brenvolta_core::Attachment>> attachment(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::AttachmentId& id);

// The job's photos, oldest first (equal times by id); archived ones only
// when asked for. A job id of no job gives an empty list.
brenvolta_core::Result<std::vector<brenvolta_core::Attachment>> list_attachments(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& job_id, bool include_archived);

// attachment(), with Error::NotFound "attachment" when there is none.
brenvolta_core::Result<brenvolta_core::Attachment> require_attachment(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::AttachmentId& id);

// The checked bytes of a photo's file, as imported.
brenvolta_core::Result<std::vector<std::uint8_t>> attachment_bytes(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::AttachmentId& id);

// The JPEG thumbnail of a photo, the edge clamped to 64 … 2,048.
brenvolta_core::Result<std::vector<std::uint8_t>> attachment_thumbnail(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::AttachmentId& id, std::uint32_t edge);

// A stored image scaled for a document, the edge clamped to 64 … 2,400: a
// JPEG that is its own copy at that edge (images::is_own_copy) as it is
// stored, any other the file store's thumbnail. The document embeds the copy
// as it is, so a cached copy is taken only when it is one
// (images::is_own_copy at that edge, from its header); any other file in its
// place, which anyone may have put there, is made again from the verified
// stored file and replaced.
brenvolta_core::Result<std::vector<std::uint8_t>> stored_image_scaled(Store& store,
                                                                      std::string_view sha256,
                                                                      std::uint32_t edge);

// stored_image_scaled's copy when it is ready without one being made: the
// cached thumbnail that is an own copy, or the stored JPEG that is its own
// copy; makes nothing.
std::optional<std::vector<std::uint8_t>> cached_image_scaled(Store& store, std::string_view sha256,
                                                             std::uint32_t edge);

// A stored image for a document that prints it into a box of `box` pixels
// (upright): the stored file as it is when the PDF carries it as it is
// (images::embeds_as_stored) or when it fits the box; otherwise its copy
// scaled to fit the box (stored_image_scaled at the largest edge that does),
// made once and then taken from the cache, so the same bytes on every
// document. The errors of the file store and the decoder.
struct ImageForPrint {
  std::vector<std::uint8_t> bytes;
  bool scaled = false;  // a JPEG copy, not the stored file
};
brenvolta_core::Result<ImageForPrint> stored_image_for_print(Store& store, std::string_view sha256,
                                                             images::Size box);

}  // namespace brenvolta_store::queries
