/*
 * Reads and writes whole files byte for byte, without line-end conversion; a file that cannot be
 * opened reads as an empty string.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <kestrulan_testing/temp_dir.hpp>
#include <sstream>
#include <string>

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
