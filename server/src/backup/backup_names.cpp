/*
 * Makes and checks backup file names. Both generated forms carry a UTC timestamp and differ in
 * their prefix; the checks accept plain names and, separately, prefixed automatic ones.
 */
#include "backup/backup_names.h"

#include <algorithm>
#include <ctime>

namespace zano::backup {

namespace {

constexpr std::size_t kMaxNameLength = 150;

std::string compactUtc(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    // Fourteen digits, such as 20240131235959, so names with the same prefix sort by time; two
    // made within one second are equal.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return text;
}

}  // namespace

bool isValidNewName(const std::string& name) {
    constexpr std::string_view kExtension = ".zip";
    // A bare ".zip" is refused, as something must precede the extension.
    if (name.size() <= kExtension.size() || name.size() > kMaxNameLength) return false;
    if (name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) return false;
    // With no dot or slash allowed, a name cannot lead into another directory.
    return std::all_of(name.begin(), name.end() - static_cast<long>(kExtension.size()), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool isAutomaticKey(const std::string& key) {
    // Strips one character, which relies on kAutoPrefix being exactly that long.
    return key.rfind(kAutoPrefix, 0) == 0 && isValidNewName(key.substr(1));
}

bool isValidKey(const std::string& key) {
    return isValidNewName(key) || isAutomaticKey(key);
}

std::string defaultName(std::chrono::system_clock::time_point when) {
    return "pb_backup_" + compactUtc(when) + ".zip";
}

std::string automaticName(std::chrono::system_clock::time_point when) {
    return std::string(kAutoPrefix) + compactUtc(when) + ".zip";
}

}  // namespace zano::backup
