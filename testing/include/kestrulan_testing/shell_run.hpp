#pragma once

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// The images of a PDF file in their order, as pdfimages lists them:
// "<width>x<height> <encoding>", the encoding "jpeg" for a JPEG the PDF
// carries as it is, "image" for pixels.
inline std::vector<std::string> pdf_file_images(const std::filesystem::path& path) {
  std::istringstream lines(run_shell("pdfimages -list '" + path.string() + "'").output);
  std::vector<std::string> images;
  std::string line;
  std::getline(lines, line);  // the heading
  std::getline(lines, line);  // its rule
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, number, type, width, height, colour, components, bits, encoding;
    if (fields >> page >> number >> type >> width >> height >> colour >> components >> bits >>
        encoding) {
      images.push_back(width + "x" + height + " " + encoding);
    }
  }
  return images;
}
