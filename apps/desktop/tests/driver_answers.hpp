#pragma once

// The answer lines of a headless driver started as a child process.

#include <cstddef>
#include <kestrulan_testing/child_process.hpp>
#include <map>
#include <nlohmann/json.hpp>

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
