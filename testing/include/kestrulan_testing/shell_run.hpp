#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// A shell command run to its end, with its exit status and what it wrote, for
// the tests that read files back with command-line tools.
struct ShellRun {
  int status = -1;
  std::string output;
};

// Runs `command` as written (add "2>&1" to collect its errors too).
inline ShellRun run_shell_as_written(const std::string& command) {
  ShellRun result;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = ::pclose(pipe);
  }
  return result;
}

// Runs `command` with its standard error collected into the output.
inline ShellRun run_shell(const std::string& command) {
  return run_shell_as_written(command + " 2>&1");
}

// The text of a PDF file as pdftotext reads it; its warnings are left out.
inline std::string pdf_file_text(const std::filesystem::path& path) {
  return run_shell_as_written("pdftotext -enc UTF-8 '" + path.string() + "' - 2>/dev/null").output;
}
