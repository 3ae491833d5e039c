#pragma once

// The request and answer lines of a headless driver started as a child
// process.

#include <cstddef>
#include <kestrulan_testing/child_process.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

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
