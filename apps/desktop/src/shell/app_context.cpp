/*
 * Builds the application's context from its version, names and page files, and parses and orders
 * semantic versions. build() fails if the program's own version does not parse.
 * build_on_own_thread() runs a given builder on a separate thread with a chosen stack size, and
 * ThreadJob carries the function there and the result back. compare_versions() relies on
 * parse_version() having refused malformed identifiers.
 */
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/shell/web_policy.hpp>
#include <brenvolta_desktop/version.hpp>
#include <charconv>
#include <exception>
#include <optional>
#include <tuple>

namespace brenvolta_desktop_lib::app_context {

namespace {

// Reads a whole decimal number. 0 is accepted, 01 is not, and a sign, trailing text or a value
// beyond 64 bits gives nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t length = 0;
  for (char c : text) {
    if (c == '.') {
      if (length == 0) return false;
      length = 0;
      continue;
    }
    const bool allowed =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!allowed) return false;
    ++length;
  }
  return length > 0;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Dot-separated identifiers in precedence order.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const auto a_end = a.find('.');
    const auto b_end = b.find('.');
    const std::string_view x = a.substr(0, a_end);
    const std::string_view y = b.substr(0, b_end);
    const bool x_numeric = all_digits(x);
    const bool y_numeric = all_digits(y);
    std::strong_ordering order = std::strong_ordering::equal;
    if (x_numeric && y_numeric) {
      // Without leading zeros a longer number is a greater one.
      const auto x_digits = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      const auto y_digits = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      // Comparing lengths first orders numbers of any size without converting them: 9 comes before
      // 10 because it has fewer digits.
      order = x_digits.size() <=> y_digits.size();
      if (order == 0) order = x_digits <=> y_digits;
      // The values are equal, so only leading zeros can differ: 1 comes before 01.
      if (order == 0) order = x.size() <=> y.size();
    } else if (x_numeric != y_numeric) {
      // A numeric identifier comes before one that is not: 1.0.0-1 before 1.0.0-rc.
      order = x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = x <=> y;
    }
    if (order != 0) return order;
    a = a_end == std::string_view::npos ? std::string_view() : a.substr(a_end + 1);
    b = b_end == std::string_view::npos ? std::string_view() : b.substr(b_end + 1);
  }
  // At least one side has run out and the shorter list comes first: rc before rc.1, and an empty
  // text before a non-empty one.
  return a.size() <=> b.size();
}

// Lives on the stack of build_on_own_thread(), which must therefore join the thread before it
// returns or reads result.
struct ThreadJob {
  const std::function<std::expected<AppContext, std::string>()>* make;
  std::optional<std::expected<AppContext, std::string>> result;
};

// An exception leaving a thread's start function would end the program, so both handlers turn it
// into an error result.
void* run_job(void* argument) {
  auto* job = static_cast<ThreadJob*>(argument);
  try {
    job->result = (*job->make)();
  } catch (const std::exception& error) {
    job->result = std::unexpected(std::string(error.what()));
  } catch (...) {
    job->result = std::unexpected(std::string("unknown failure"));
  }
  return nullptr;
}

}  // namespace

// The build part is cut off first because it may contain a dash, then the pre-release.
// 1.2.3-rc.1+b-7 gives build b-7, pre-release rc.1 and the numbers 1, 2 and 3.
std::expected<SemanticVersion, std::string> parse_version(std::string_view text) {
  const auto invalid = [&] {
    return std::unexpected(fmt::format("{} is not a semantic version", text));
  };
  SemanticVersion version;
  std::string_view rest = text;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!identifiers(version.build)) return invalid();
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    // A dash with nothing after it fails here, so an empty pre_release in a parsed version means
    // there was none.
    if (!identifiers(version.pre_release)) return invalid();
    rest = rest.substr(0, dash);
  }
  const auto first = rest.find('.');
  const auto second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos) return invalid();
  const auto major = number(rest.substr(0, first));
  const auto minor = number(rest.substr(first + 1, second - first - 1));
  const auto patch = number(rest.substr(second + 1));
  if (!major || !minor || !patch) return invalid();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0) {
    return order;
  }
  // A pre-release comes before its release: 1.0.0-rc.1 before 1.0.0.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) return order;
  // The build text breaks the last tie, so 1.0.0 comes before 1.0.0+1 instead of being equal to
  // it.
  return compare_identifiers(a.build, b.build);
}

std::expected<AppContext, std::string> build(const frontend::FileTable& files) {
  auto version = parse_version(kAppVersion);
  if (!version) return std::unexpected(std::move(version).error());
  AppContext context;
  context.product_name = std::string(kProductName);
  context.version = std::move(version).value();
  context.main_window.title = std::string(kProductName);
#ifndef NDEBUG
  context.main_window.developer_tools = true;
#endif
  // Only the address is kept, so the table must outlive the context.
  context.files = &files;
  return context;
}

std::string page_address(const WindowConfig& window) {
  return fmt::format("{}/{}", web_policy::kOrigin, window.page);
}

// Blocks until make has finished on the new thread. detail may be null, and is written only when
// the build failed, not when the thread could not be created.
std::expected<AppContext, ThreadFailure> build_on_own_thread(
    const std::function<std::expected<AppContext, std::string>()>& make, std::string* detail) {
  ThreadJob job{&make, std::nullopt};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return std::unexpected(ThreadFailure::not_created);
  pthread_t thread;
  const bool made = pthread_attr_setstacksize(&attributes, kContextStackSize) == 0 &&
                    pthread_create(&thread, &attributes, run_job, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!made) return std::unexpected(ThreadFailure::not_created);
  // After the join the thread is done with job, so result can be read without a lock.
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    if (detail) *detail = job.result ? job.result->error() : "no result";
    return std::unexpected(ThreadFailure::build_failed);
  }
  return std::move(**job.result);
}

}  // namespace brenvolta_desktop_lib::app_context
