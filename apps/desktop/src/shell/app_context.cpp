#include <fmt/format.h>
#include <pthread.h>

#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/shell/web_policy.hpp>
#include <brenvolta_desktop/version.hpp>
#include <charconv>
#include <exception>
#include <optional>

namespace brenvolta_desktop_lib::app_context {

namespace {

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

struct ThreadJob {
  const std::function<std::expected<AppContext, std::string>()>* make;
  std::optional<std::expected<AppContext, std::string>> result;
};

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
  context.files = &files;
  return context;
}

std::string page_address(const WindowConfig& window) {
  return fmt::format("{}/{}", web_policy::kOrigin, window.page);
}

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
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    if (detail) *detail = job.result ? job.result->error() : "no result";
    return std::unexpected(ThreadFailure::build_failed);
  }
  return std::move(**job.result);
}

}  // namespace brenvolta_desktop_lib::app_context
