#pragma once
// Names of backup files: what a caller may choose, what the server generates, what may be served.

#include <chrono>
#include <string>

namespace zano::backup {

inline constexpr const char* kAutoPrefix = "@auto_pb_backup_";

// A name a caller may give a new backup: lower-case letters, digits, "_" and "-", ending ".zip".
bool isValidNewName(const std::string& name);
// The key of an existing backup: a valid new name, or one the schedule made ("@auto_…").
bool isValidKey(const std::string& key);
bool isAutomaticKey(const std::string& key);

// "pb_backup_YYYYMMDDHHMMSS.zip" (UTC).
std::string defaultName(std::chrono::system_clock::time_point when);
// "@auto_pb_backup_YYYYMMDDHHMMSS.zip" (UTC).
std::string automaticName(std::chrono::system_clock::time_point when);

}  // namespace zano::backup
