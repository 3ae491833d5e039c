#pragma once

// What the main window does when the web process that draws its page ends
// (a crash, the memory limit, or the program's own request): it loads the
// page again, whose data lies in the database; when the page ended already
// less than a minute before, it tells the user instead of reloading in a
// loop. The window shell reads the clock and carries out the answer; the
// decision and its texts are here.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace brenvolta_desktop_lib::page_recovery {

// The clock the rule is measured on: elapsed time, never the wall clock.
using Clock = std::chrono::steady_clock;

// An end less than this long after the previous one is not reloaded.
inline constexpr std::chrono::seconds kRepeatWindow{60};

// Why the web process ended.
enum class Reason { crashed, exceeded_memory_limit, terminated_by_api };

enum class Response { reload, tell };

// The window's memory of its page's ends: the instant of the latest one.
struct PageEnds {
  std::optional<Clock::time_point> latest;
};

// Notes an end of the page at `now` and answers what the window does:
// reload, unless the previous end lies less than kRepeatWindow before `now`.
Response on_page_end(PageEnds& ends, Clock::time_point now);

// The log line's message for an end with its reason and the response.
std::string log_message(Reason reason, Response response);

// The message shown instead of a reload: a headline, a text that names the
// log folder (or says that there is no log when the folder is none) and the
// label of its button. However the message is closed, the window closes.
struct Notice {
  std::string headline;
  std::string text;
  std::string close_label;
};
Notice notice(const std::optional<std::filesystem::path>& log_folder);

}  // namespace brenvolta_desktop_lib::page_recovery
