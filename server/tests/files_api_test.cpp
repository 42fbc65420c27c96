// File fields end to end: multipart create/update with `@jsonPayload`, stored names, downloads,
// replacing and removing a logo, refused uploads and file paths that must not resolve.

#include "test_server.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;
namespace fs = std::filesystem;

// Builds tiny PNG images in memory, uploads them as logos of businesses over HTTP and checks both
// what the server answers and what lies in its storage folder. The checksum and chunk helpers feed
// makePng, whose two images the fixture sends through multipart forms. Files are expected under
// storage, then the collection id, the record id and the stored name, which is why the
// collection's id is needed here. The tests share one server, so they create their own records and
// compare totals with a count taken beforehand instead of with fixed numbers.
constexpr const char* kBusinessesId = "wh5r67v8ioe9qf8";

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table. Empty input gives 0,
// since the starting value is inverted again at the end.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // Subtracting the low bit from 0 gives all ones when it is set and 0 when it is not, so
        // the polynomial is mixed in only for a set bit.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The checksum that ends a zlib stream: a is 1 plus the sum of the bytes, b the sum of the
// successive values of a. The single byte 'a' (97) gives a = 98 and b = 98, so 0x00620062; empty
// input gives 1.
std::uint32_t adler32(const std::string& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// PNG stores its integers high byte first, so 13 becomes 00 00 00 0D whatever the byte order of
// the machine.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The length counts the data alone, while the checksum covers the type and the data.
std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A valid RGB PNG of one colour; the zlib stream uses a single stored (uncompressed) block.
std::string makePng(int width, int height, std::array<unsigned char, 3> rgb) {
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        pixels += '\0';  // filter type "none"
        for (int x = 0; x < width; ++x) pixels.append(reinterpret_cast<const char*>(rgb.data()), 3);
    }
    // A stored block has a 16-bit length, so height × (1 + 3 × width) must stay within 65535. The
    // 3×2 image takes 2 × 10 = 20 bytes, the 2×4 one 4 × 7 = 28.
    const auto length = static_cast<std::uint16_t>(pixels.size());
    // The two zlib header bytes read as one big-endian number must be a multiple of 31: 0x7801 is
    // 30721, or 31 × 991.
    std::string zlib = "\x78\x01";
    // Marks the block as the last one and as stored without compression.
    zlib += '\x01';
    // Low byte first, unlike the integers of PNG, and followed by the same length with its bits
    // inverted: 20 is written as 14 00 EB FF.
    zlib += {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
    zlib += {static_cast<char>(~length & 0xFF), static_cast<char>((~length >> 8) & 0xFF)};
    // The checksum is taken over the raw pixels, not over the block as written, and goes high byte
    // first again.
    zlib += pixels + bigEndian(adler32(pixels));
    std::string header =
        bigEndian(static_cast<std::uint32_t>(width)) + bigEndian(static_cast<std::uint32_t>(height));
    // Bit depth 8 and colour type 2 (RGB), then default compression, default filtering and no
    // interlacing. The list of characters keeps the zero bytes, at which a plain string literal
    // would be cut off.
    header += std::string{'\x08', '\x02', '\0', '\0', '\0'};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
           pngChunk("IEND", "");
}

class FilesApi : public ::testing::Test {
protected:
    HttpClient api = sharedServer().client();
    const std::string& admin = sharedAdminToken();
    // The two images differ in colour and size, so a download shows which upload it came from.
    const std::string redPng = makePng(3, 2, {255, 0, 0});
    const std::string bluePng = makePng(2, 4, {0, 0, 255});

    // The empty file name and type make this an ordinary form field and not an upload.
    static FormPart payload(const json& data) { return {"@jsonPayload", data.dump(), {}, {}}; }
    static FormPart logo(const std::string& fileName, const std::string& bytes,
                         const std::string& type = "image/png") {
        return {"logo", bytes, fileName, type};
    }

    // Returns a value, so it can't use gtest's ASSERT macros, which need a void function. The
    // exception fails the calling test instead.
    json createBusiness(const std::vector<FormPart>& parts) {
        const auto r = api.multipart("POST", recordsPath("businesses"), parts, admin);
        if (r.status != 200) throw std::runtime_error("multipart create failed: " + r.body);
        return r.json();
    }

    // Sends no token, so a download that succeeds also shows that the file is served without
    // signing in.
    HttpResponse download(const std::string& recordId, const std::string& name,
                          const std::string& collection = "businesses") {
        return api.get("/api/files/" + collection + "/" + recordId + "/" + name);
    }

    // Without a name it gives the record's own folder.
    static fs::path storedFile(const std::string& recordId, const std::string& name = {}) {
        auto path = fs::path(sharedServer().dataDir()) / "storage" / kBusinessesId / recordId;
        return name.empty() ? path : path / name;
    }

    // The folder may not exist before the first upload, and iterating over a missing directory
    // would throw.
    static std::size_t storedRecordFolders() {
        const auto root = fs::path(sharedServer().dataDir()) / "storage" / kBusinessesId;
        if (!fs::exists(root)) return 0;
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(root), fs::directory_iterator()));
    }
};

// Sends two JSON parts and one plain form field together; the values of all three must end up in
// one record.
TEST_F(FilesApi, MultipartCreateStoresFieldsAndTheLogo) {
    const auto code = uniqueTag("logo");
    const auto record = createBusiness({payload({{"business_name", "Corner Shop"}}),
                                        payload({{"unique_code", code}, {"currency_code", "KES"}}),
                                        {"phone", "0700 000 000", {}, {}},
                                        logo("My Shop Logo.png", redPng)});
    EXPECT_EQ(record.at("business_name"), "Corner Shop");
    EXPECT_EQ(record.at("unique_code"), code);
    EXPECT_EQ(record.at("currency_code"), "KES");
    EXPECT_EQ(record.at("phone"), "0700 000 000");
    const std::string name = record.at("logo");
    // "My Shop Logo.png" is stored in lower case with underscores for spaces, followed by an
    // underscore, ten letters or digits and the extension.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(^my_shop_logo_[A-Za-z0-9]{10}\.png$)"))) << name;

    const std::string id = record.at("id");
    // The same file must be reachable through the collection's name and through its id.
    for (const std::string collection : {"businesses", kBusinessesId}) {
        SCOPED_TRACE(collection);
        const auto r = download(id, name, collection);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, redPng);
        // Only the start is compared, so parameters after the media type are allowed.
        EXPECT_EQ(r.header("content-type").rfind("image/png", 0), 0u) << r.header("content-type");
    }
    EXPECT_TRUE(fs::exists(storedFile(id, name)));

    const auto viewed = api.get(recordsPath("businesses", "/" + id), admin);
    EXPECT_EQ(viewed.json().value("logo", ""), name);
}

TEST_F(FilesApi, EachUploadGetsItsOwnStoredName) {
    const auto first = createBusiness({logo("logo.png", redPng)});
    const auto second = createBusiness({logo("logo.png", bluePng)});
    EXPECT_NE(first.at("logo"), second.at("logo"));
    EXPECT_EQ(download(first.at("id"), first.at("logo")).body, redPng);
    EXPECT_EQ(download(second.at("id"), second.at("logo")).body, bluePng);
}

TEST_F(FilesApi, ReplacingTheLogoRemovesTheOldFile) {
    const auto record =
        createBusiness({payload({{"business_name", "Replace Me"}}), logo("first.png", redPng)});
    const std::string id = record.at("id");
    const std::string oldName = record.at("logo");

    const auto r =
        api.multipart("PATCH", recordsPath("businesses", "/" + id), {logo("second.png", bluePng)}, admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string newName = r.json().at("logo");
    EXPECT_TRUE(std::regex_match(newName, std::regex(R"(^second_[A-Za-z0-9]{10}\.png$)"))) << newName;
    // The patch sent only a file, so the other fields have to keep their values.
    EXPECT_EQ(r.json().at("business_name"), "Replace Me");

    EXPECT_EQ(download(id, oldName).status, 404);
    // A 404 could also mean that the record no longer names the file, so the disk is checked too.
    EXPECT_FALSE(fs::exists(storedFile(id, oldName))) << "the replaced file stays on disk";
    const auto fresh = download(id, newName);
    ASSERT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.body, bluePng);
}

TEST_F(FilesApi, ClearingTheLogoRemovesTheFile) {
    const auto record = createBusiness({logo("clear.png", redPng)});
    const std::string id = record.at("id");
    const std::string name = record.at("logo");
    // An empty string in a plain JSON patch clears the field; no multipart form is needed for it.
    const auto r = api.patchJson(recordsPath("businesses", "/" + id), {{"logo", ""}}, admin);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("logo"), "");
    EXPECT_EQ(download(id, name).status, 404);
    EXPECT_FALSE(fs::exists(storedFile(id, name)));
}

TEST_F(FilesApi, DeletingTheRecordRemovesItsFiles) {
    const auto record = createBusiness({logo("gone.png", redPng)});
    const std::string id = record.at("id");
    // Without this, the check at the end would also pass if the file had never been written.
    ASSERT_TRUE(fs::exists(storedFile(id, record.at("logo"))));
    ASSERT_EQ(api.del(recordsPath("businesses", "/" + id), admin).status, 204);
    EXPECT_EQ(download(id, record.at("logo")).status, 404);
    EXPECT_FALSE(fs::exists(storedFile(id)));
}

TEST_F(FilesApi, OnlyFilesOfTheRecordAreServed) {
    const auto record = createBusiness({logo("mine.png", redPng)});
    const auto other = createBusiness({logo("theirs.png", bluePng)});
    const std::string id = record.at("id");
    const std::string name = record.at("logo");
    // Targets are written out by hand so that the escapes stand exactly as intended; %2F is a
    // slash and %2E a dot. Three steps up from storage, collection and record lead to the data
    // directory, where data.db lies.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unknown name", "/api/files/businesses/" + id + "/nothere.png"},
        {"another record's file", "/api/files/businesses/" + id + "/" + other.at("logo").get<std::string>()},
        {"unknown record", "/api/files/businesses/aaaaaaaaaaaaaaa/" + name},
        {"unknown collection", "/api/files/nosuch/" + id + "/" + name},
        {"collection without files", "/api/files/items/" + id + "/" + name},
        {"dot-dot name", "/api/files/businesses/" + id + "/.."},
        {"encoded traversal to the key", "/api/files/businesses/" + id + "/..%2F..%2F..%2Fsigning.key"},
        {"encoded traversal to the database",
         "/api/files/businesses/" + id + "/%2E%2E%2F%2E%2E%2F%2E%2E%2Fdata.db"},
        {"slash inside the name", "/api/files/businesses/" + id + "/x%2F" + name},
        {"dot-dot record id", "/api/files/businesses/..%2F" + other.at("id").get<std::string>() + "/" + name},
        {"name with dot-dot prefix", "/api/files/businesses/" + id + "/..." + name},
    };
    for (const auto& [what, target] : cases) {
        SCOPED_TRACE(what);
        const auto r = api.get(target);
        EXPECT_EQ(r.status, 404) << target << ": " << r.body.substr(0, 200);
        EXPECT_NE(r.body, redPng);
    }
    // The same name still works through its proper path, so the 404s above come from the paths and
    // not from a missing file.
    EXPECT_EQ(download(id, name).status, 200) << "the genuine file is still served";
}

TEST_F(FilesApi, RefusedUploadsStoreNothing) {
    struct Case {
        std::string what;
        FormPart file;
    };
    // The large upload begins with a genuine PNG and is padded with 5 MiB of zeros, so its size
    // and not its first bytes has to be the reason for refusing it.
    const std::vector<Case> cases = {
        {"not an image", logo("notes.txt", "just some text\n", "text/plain")},
        {"over the size limit", logo("huge.png", redPng + std::string(5 * 1024 * 1024, '\0'))},
    };
    // Taken before the refused uploads, because other tests leave records and folders on the
    // shared server.
    const auto records = countRecords(api, admin, "businesses");
    const auto folders = storedRecordFolders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = api.multipart("POST", recordsPath("businesses"),
                                     {payload({{"business_name", c.what}}), c.file}, admin);
        ASSERT_EQ(r.status, 400) << r.body.substr(0, 300);
        EXPECT_EQ(r.json().value("message", ""), "Failed to create record.");
        EXPECT_TRUE(r.json().at("data").contains("logo")) << r.body;
    }
    EXPECT_EQ(countRecords(api, admin, "businesses"), records);
    EXPECT_EQ(storedRecordFolders(), folders) << "a refused upload left files behind";
}

TEST_F(FilesApi, RefusedReplacementKeepsTheOldLogo) {
    const auto record = createBusiness({logo("keep.png", redPng)});
    const std::string id = record.at("id");
    const auto r = api.multipart("PATCH", recordsPath("businesses", "/" + id),
                                 {logo("bad.txt", "text", "text/plain")}, admin);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(api.get(recordsPath("businesses", "/" + id), admin).json().value("logo", ""),
              record.at("logo"));
    EXPECT_EQ(download(id, record.at("logo")).body, redPng);
    // Exactly one file in the folder: the old logo stayed and the refused one was not left beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(storedFile(id)), fs::directory_iterator()), 1);
}

}  // namespace
