/*
 * Builds zip archives entry by entry and unpacks them under size limits, turning libzip failures
 * into ArchiveError. On the writing side, adding an entry only queues a source, and finish has to
 * run for an archive to appear, because the destructor drops whatever is still open. On the
 * reading side, read and extractAll both stream through copyEntry, which hands decompressed chunks
 * to a callback that enforces the limits. Extraction makes two passes: one over the stated sizes,
 * then one over the data.
 */
#include "backup/zip_archive.h"

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zano::backup {

namespace {

// A failed zip_open yields a code but no archive to ask for a message, so the text comes from a
// temporary zip_error_t. It is copied before zip_error_fini, which releases the storage the
// message may live in.
std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

[[noreturn]] void failWith(zip* archive, const std::string& context) {
    throw ArchiveError(context + ": " + (archive ? zip_strerror(archive) : "unknown error"));
}

// One write may accept fewer bytes than it was given, so the loop advances by what was taken: if
// 4096 of 65536 bytes go out, the next call offers the remaining 61440.
void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
    while (size > 0) {
        const auto n = ::write(fd, data, size);
        if (n <= 0) throw ArchiveError("cannot write " + path.string() + ": " + std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

bool isSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    // "a/b/" yields "a", "b" and then an empty segment at start 4, which equals the size and
    // passes as the folder mark. "a//b" yields an empty segment that still has a slash after it,
    // so it is refused. The loop condition includes the size itself so that this last, empty
    // segment is seen.
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto segment =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A trailing slash marks a folder entry; any other empty segment is refused.
        if (slash == std::string::npos && segment.empty() && start > 0) return true;
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

ZipWriter::ZipWriter(const std::filesystem::path& path) : m_path(path) {
    int code = 0;
    m_zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_zip) throw ArchiveError("cannot create " + path.string() + ": " + zipErrorText(code));
}

ZipWriter::~ZipWriter() {
    if (m_zip) zip_discard(m_zip);
}

void ZipWriter::compress(long long index, const std::string& entryName) {
    // Level 1 is deflate's fastest setting. This only records the choice for the entry; the data
    // is compressed when the archive is closed.
    if (zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0)
        failWith(m_zip, "cannot compress " + entryName);
}

void ZipWriter::addFile(const std::string& entryName, const std::filesystem::path& source) {
    // Offset 0 and length -1 select the whole file.
    zip_source_t* data = zip_source_file(m_zip, source.c_str(), 0, -1);
    if (!data) failWith(m_zip, "cannot read " + source.string());
    const auto index = zip_file_add(m_zip, entryName.c_str(), data, ZIP_FL_ENC_UTF_8);
    // libzip owns the source once zip_file_add succeeds; after a failure it still belongs to the
    // caller and must be freed here. No overwrite flag is passed, so a name already in the archive
    // fails too.
    if (index < 0) {
        zip_source_free(data);
        failWith(m_zip, "cannot add " + entryName);
    }
    compress(index, entryName);
}

void ZipWriter::addBytes(const std::string& entryName, std::string bytes) {
    m_buffers.push_back(std::move(bytes));
    const auto& kept = m_buffers.back();
    // The source keeps a pointer into the string held by m_buffers, not a copy, and the final 0
    // tells libzip not to free that memory. The string must therefore be stored before its address
    // is taken.
    zip_source_t* data = zip_source_buffer(m_zip, kept.data(), kept.size(), 0);
    if (!data) failWith(m_zip, "cannot add " + entryName);
    const auto index = zip_file_add(m_zip, entryName.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(data);
        failWith(m_zip, "cannot add " + entryName);
    }
    compress(index, entryName);
}

void ZipWriter::finish() {
    // zip_close does the actual writing. When it fails the handle remains valid, so m_zip stays
    // set: the error text can still be read from it and the destructor discards it. Clearing m_zip
    // after success keeps the destructor from releasing it twice.
    if (zip_close(m_zip) != 0) failWith(m_zip, "cannot write " + m_path.string());
    m_zip = nullptr;
}

ZipReader::ZipReader(const std::filesystem::path& path) : m_path(path) {
    int code = 0;
    // ZIP_CHECKCONS makes opening fail on inconsistent archive structures, and ZIP_RDONLY leaves
    // the destructor's zip_close with nothing to write back.
    m_zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_zip)
        throw ArchiveError(path.filename().string() +
                           " is not a readable zip archive: " + zipErrorText(code));
}

ZipReader::~ZipReader() {
    if (m_zip) zip_close(m_zip);
}

std::vector<std::string> ZipReader::entryNames() const {
    std::vector<std::string> names;
    const auto count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // An entry whose name cannot be read keeps its place as "", because extractAll uses
        // positions in this vector as archive indexes. isSafeEntryName later refuses the empty
        // name.
        const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        names.emplace_back(name ? name : "");
    }
    return names;
}

bool ZipReader::contains(const std::string& entryName) const {
    return zip_name_locate(m_zip, entryName.c_str(), 0) >= 0;
}

void ZipReader::copyEntry(long long index, const std::function<void(const char*, std::size_t)>& sink) const {
    zip_file_t* file = zip_fopen_index(m_zip, static_cast<zip_uint64_t>(index), 0);
    if (!file) failWith(m_zip, "cannot open an entry of " + m_path.filename().string());
    char buffer[64 * 1024];
    for (;;) {
        // libzip checks the entry's CRC when the last byte has been read, and reports a mismatch here.
        const auto n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            const std::string reason = zip_file_strerror(file);
            zip_fclose(file);
            throw ArchiveError(m_path.filename().string() + " is damaged: " + reason);
        }
        if (n == 0) break;
        // Callbacks throw to stop an entry that grows too large, so the open entry is closed
        // before the exception travels on.
        try {
            sink(buffer, static_cast<std::size_t>(n));
        } catch (...) {
            zip_fclose(file);
            throw;
        }
    }
    zip_fclose(file);
}

std::string ZipReader::read(const std::string& entryName, std::size_t maxBytes) const {
    const auto index = zip_name_locate(m_zip, entryName.c_str(), 0);
    if (index < 0) throw ArchiveError(m_path.filename().string() + " has no " + entryName);
    std::string bytes;
    copyEntry(index, [&](const char* data, std::size_t size) {
        // Checked before appending, so the result never exceeds the limit: with maxBytes 100 and
        // 90 bytes held, 10 more fit and 11 throw.
        if (bytes.size() + size > maxBytes) throw ArchiveError(entryName + " is too large");
        bytes.append(data, size);
    });
    return bytes;
}

std::uintmax_t ZipReader::declaredSize(long long index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size field means something only when libzip sets ZIP_STAT_SIZE, so a missing size is an
    // error rather than zero.
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        failWith(m_zip, "cannot read an entry of " + m_path.filename().string());
    return stat.size;
}

void ZipReader::extractAll(
    const std::filesystem::path& directory, std::uintmax_t maxTotalBytes,
    const std::function<std::uintmax_t(const std::string&, std::string_view)>& maxEntryBytes) const {
    const auto names = entryNames();
    const auto tooLarge = [&](const std::string& what) {
        return ArchiveError(m_path.filename().string() + " unpacks to more than allowed: " + what);
    };
    std::vector<std::uintmax_t> declared(names.size());
    std::uintmax_t declaredTotal = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        declared[i] = declaredSize(static_cast<long long>(i));
        if (declared[i] > maxEntryBytes(names[i], {}))
            throw tooLarge(names[i] + " would be " + std::to_string(declared[i]) + " bytes");
        // The sum is tested after each entry: with 1000 bytes allowed, entries stating 600 and 500
        // are refused at the second.
        declaredTotal += declared[i];
        if (declaredTotal > maxTotalBytes)
            throw tooLarge("more than " + std::to_string(maxTotalBytes) + " bytes in all");
    }
    std::uintmax_t written = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& name = names[i];
        if (!isSafeEntryName(name)) throw ArchiveError("refusing the archive entry \"" + name + "\"");
        const auto target = directory / name;
        if (name.back() == '/') {
            std::filesystem::create_directories(target);
            continue;
        }
        std::filesystem::create_directories(target.parent_path());
        // O_EXCL makes a repeated entry name, or a file already present, an error instead of an
        // overwrite. An entry without data still gets its file here, since the callback below then
        // never runs.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw ArchiveError("cannot create " + target.string() + ": " + std::strerror(errno));
        try {
            std::uintmax_t entryWritten = 0;
            std::uintmax_t entryLimit = declared[i];
            copyEntry(static_cast<long long>(i), [&](const char* data, std::size_t size) {
                // Only the first chunk sees entryWritten at 0, so the second question is asked
                // once per entry. The minimum lets the answer lower the limit but not raise it:
                // 1000 declared and 600 answered gives 600. Both limits are tested before
                // writeAll, so an oversized chunk is not written.
                if (entryWritten == 0) entryLimit = std::min(entryLimit, maxEntryBytes(name, {data, size}));
                entryWritten += size;
                written += size;
                // The sizes checked above are what the archive states; an entry inflating past them lies.
                if (entryWritten > entryLimit) throw tooLarge(name + " inflates beyond its stated size");
                if (written > maxTotalBytes)
                    throw tooLarge("more than " + std::to_string(maxTotalBytes) + " bytes in all");
                writeAll(fd, data, size, target);
            });
            if (::fsync(fd) != 0) throw ArchiveError("cannot write " + target.string());
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}

}  // namespace zano::backup
