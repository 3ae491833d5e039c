/*
 * Sorts photos into one section per panel and puts their image data in the file list under the
 * paths the sections name. Only groups that have photos get a section, and an empty photo list is
 * refused before anything is built.
 */
#include <fmt/format.h>

#include <algorithm>
#include <brenvolta_documents/build.hpp>

#include "case_documents.hpp"

namespace brenvolta_documents::build {

using brenvolta_core::Error;
using brenvolta_core::Result;
using brenvolta_core::pdr::Panel;

namespace {

// The order of a photo's group: the panel order, photos without panel last.
std::size_t group_rank(const std::optional<Panel>& panel) {
  // Panel::count serves as the rank without a panel, so a rank below it can index Panel::all().
  return panel ? static_cast<std::size_t>(static_cast<Panel::Value>(*panel)) : Panel::count;
}

}  // namespace

Result<Built> photo_report(const CaseContext& context, const std::vector<ReportPhoto>& photos) {
  if (photos.empty()) return std::unexpected(Error::rule("no_photos"));

  Built out;
  detail::case_frame(out, context, "Fotobericht");
  auto& m = out.model;
  // Drops a sender line the frame may have set.
  m.sender_line.reset();
  m.info.push_back({"Fotos", std::to_string(photos.size())});
  m.sections.push_back(detail::facts_section("Fahrzeug und Schaden",
                                             case_facts(context.job, context.vehicle, true)));

  std::vector<std::size_t> ranks;
  for (const auto& photo : photos) ranks.push_back(group_rank(photo.attachment.details.panel));
  // unique removes only adjacent duplicates, so sorting must come first: 3, 1, 3 becomes 1, 3.
  std::ranges::sort(ranks);
  const auto [first, last] = std::ranges::unique(ranks);
  ranks.erase(first, last);

  for (const std::size_t rank : ranks) {
    model::PhotosSection section;
    section.title = rank < Panel::count ? std::string(Panel::all()[rank].label()) : "Allgemein";
    // Each group scans the full list, so photos keep their given order and the index in the path
    // stays unique across groups.
    for (std::size_t i = 0; i < photos.size(); ++i) {
      const auto& attachment = photos[i].attachment;
      if (group_rank(attachment.details.panel) != rank) continue;
      std::string path = fmt::format("/img/photo-{}.jpg", i);
      out.files.push_back({path, photos[i].jpeg});
      section.items.push_back(
          {std::move(path), attachment.details.caption.value_or(attachment.original_name)});
    }
    m.sections.push_back(std::move(section));
  }
  return out;
}

}  // namespace brenvolta_documents::build
