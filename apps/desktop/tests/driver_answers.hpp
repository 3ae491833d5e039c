#pragma once

// The request and answer lines of a headless driver started as a child
// process, and its closing at the end of its input.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <kestrulan_testing/child_process.hpp>
#include <kestrulan_testing/wait_until.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Writes the request `id` of command `cmd` with `args` to the driver.
inline void send_request(ChildProcess& driver, const nlohmann::json& id, const std::string& cmd,
                         const nlohmann::json& args) {
  driver.write_line(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
}

// The next `count` answers of the driver (fewer once its output ends or
// stays silent), by request id.
inline std::map<nlohmann::json, nlohmann::json> read_answers(ChildProcess& driver,
                                                             std::size_t count) {
  std::map<nlohmann::json, nlohmann::json> answers;
  for (std::size_t i = 0; i < count; ++i) {
    const auto line = driver.read_line();
    if (!line) break;
    nlohmann::json answer = nlohmann::json::parse(*line);
    answers[answer["id"]] = answer;
  }
  return answers;
}

// How long the driver of data folder `data_dir` took to close after the end
// of its input, as its log says; none while it has not said so.
inline std::optional<std::chrono::milliseconds> logged_closing_time(
    const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / "logs" / "kestrulan.log", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  constexpr std::string_view kClosed = " INFO driver: input ended, closed after ";
  const auto at = log.rfind(kClosed);
  if (at == std::string::npos) return std::nullopt;
  return std::chrono::milliseconds(std::stoll(log.substr(at + kClosed.size())));
}

// What the driver may take to close, by its own clock: long enough for its
// own work on any machine, far shorter than any time-out of the waits it
// stops.
inline constexpr std::chrono::milliseconds kClosingBound = std::chrono::seconds(5);

// Closes the driver's input and waits for its end (bounded by the test's
// own limit). Holds when it ended with status 0 and took less than
// kClosingBound to close, measured by the driver itself from reading the
// end of its input, so that the machine's load on the test does not count.
inline ::testing::AssertionResult closes_within(ChildProcess& driver,
                                                const std::filesystem::path& data_dir) {
  driver.close_input();
  if (!wait_until("the driver's end after its input closed", [&] { return driver.ended(); })) {
    return ::testing::AssertionFailure() << "the driver still runs";
  }
  if (const int status = driver.wait(); status != 0) {
    return ::testing::AssertionFailure() << "the driver ended with status " << status;
  }
  const auto closing = logged_closing_time(data_dir);
  if (!closing) return ::testing::AssertionFailure() << "the driver logged no closing";
  if (*closing >= kClosingBound) {
    return ::testing::AssertionFailure()
           << "the driver took " << closing->count() << " ms to close, " << kClosingBound.count()
           << " ms allowed";
  }
  return ::testing::AssertionSuccess();
}
