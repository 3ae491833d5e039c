/*
 * Decides what happens when the page's web process ends: load the page again, or tell the user if
 * it ended shortly before as well. The caller's PageEnds carries the time of the latest end from
 * call to call. The resulting Response selects the wording of the log line, and the notice holds
 * the German text for the user.
 */
#include <fmt/format.h>

#include <brenvolta_desktop/shell/page_recovery.hpp>
#include <brenvolta_desktop/text.hpp>
#include <string_view>

namespace brenvolta_desktop_lib::page_recovery {

namespace {

std::string_view reason_text(Reason reason) {
  switch (reason) {
    case Reason::crashed:
      return "crashed";
    case Reason::exceeded_memory_limit:
      return "exceeded its memory limit";
    case Reason::terminated_by_api:
      return "was ended by the program";
  }
  return "ended";
}

}  // namespace

Response on_page_end(PageEnds& ends, Clock::time_point now) {
  // The first end has no predecessor and leads to a reload. An end exactly kRepeatWindow after the
  // previous one does too, as the comparison is strict.
  const bool again = ends.latest && now - *ends.latest < kRepeatWindow;
  // Stored after the comparison and for repeated ends as well, so the window runs from the latest
  // end, not from the latest reload.
  ends.latest = now;
  return again ? Response::tell : Response::reload;
}

std::string log_message(Reason reason, Response response) {
  if (response == Response::reload) {
    return fmt::format("window: the page's web process {}; the page is loaded again",
                       reason_text(reason));
  }
  // The minute is written out here and in the notice, not derived from kRepeatWindow.
  return fmt::format(
      "window: the page's web process {} again within a minute; the page is not loaded again",
      reason_text(reason));
}

Notice notice(const std::optional<std::filesystem::path>& log_folder) {
  const std::string log =
      log_folder
          ? fmt::format("Der Grund steht im Protokoll im Ordner „{}“.", text::display(*log_folder))
          : std::string("Ein Protokoll gibt es nicht: sein Ordner konnte nicht angelegt werden.");
  return {
      "Die Seite von Kestrulan ist erneut abgestürzt.",
      fmt::format("Sie ist innerhalb einer Minute zweimal abgestürzt und wird nicht noch einmal "
                  "geladen. {} Schließen Sie das Fenster und starten Sie Kestrulan neu; Ihre "
                  "gespeicherten Daten bleiben erhalten.",
                  log),
      "Fenster schließen"};
}

}  // namespace brenvolta_desktop_lib::page_recovery
