#pragma once
// Zip archives through libzip: writing entries from files and bytes, reading them back checked.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace zano::backup {

struct ArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Entries are written when `finish` runs, so files added by path must stay until then.
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& path);  // creates or truncates
    ~ZipWriter();                                           // discards an unfinished archive
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void addFile(const std::string& entryName, const std::filesystem::path& source);
    void addBytes(const std::string& entryName, std::string bytes);
    void finish();

private:
    void compress(long long index, const std::string& entryName);

    zip* m_zip = nullptr;
    // Bytes must outlive the sources that point at them, and stay where they are: a vector moved
    // its strings when it grew, and a short string's bytes live inside the string itself.
    std::deque<std::string> m_buffers;
    std::filesystem::path m_path;
};

class ZipReader {
public:
    explicit ZipReader(const std::filesystem::path& path);  // throws ArchiveError when it is no zip
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    std::vector<std::string> entryNames() const;
    bool contains(const std::string& entryName) const;
    // The whole entry, its checksum verified; throws ArchiveError. `maxBytes` bounds what is read.
    std::string read(const std::string& entryName, std::size_t maxBytes) const;
    // Writes every entry below `directory` (which must exist), refusing names that would land outside.
    // The entries may unpack to `maxTotalBytes` together, and each to no more than its zip header says
    // and `maxEntryBytes(name, firstBytes)`: asked before anything is written (`firstBytes` empty) and
    // again with the entry's first bytes, so that a file stating its own size can be held to it. An
    // archive announcing more is refused before anything is written, and one that inflates beyond
    // what it announced is stopped at the first byte too many.
    void extractAll(const std::filesystem::path& directory, std::uintmax_t maxTotalBytes,
                    const std::function<std::uintmax_t(const std::string& name, std::string_view firstBytes)>&
                        maxEntryBytes) const;

private:
    std::uintmax_t declaredSize(long long index) const;
    void copyEntry(long long index, const std::function<void(const char*, std::size_t)>& sink) const;

    zip* m_zip = nullptr;
    std::filesystem::path m_path;
};

// True for a relative entry name of plain segments: no "..", ".", empty segment, backslash or
// leading slash, so that extracting it cannot leave the target folder.
bool isSafeEntryName(const std::string& name);

}  // namespace zano::backup
