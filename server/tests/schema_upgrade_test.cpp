// A data directory written under the schema before businesses named their owner opens with the
// current server: each business gets its first "admin" account as owner, and the access rules that
// read the owner hold at once; a business without country or currency gets Kenya's.

#include "auth/password.h"
#include "storage/database.h"
#include "storage/migrations.h"
#include "storage/schema.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace {

using nlohmann::json;
using namespace zano::testing;
namespace fs = std::filesystem;

constexpr const char* kPassword = "owner-password-1";

struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zano-upgrade-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

zano::storage::Schema schemaBeforeOwners() {
    std::ifstream file(fs::path(ZANO_SERVER_TEST_FIXTURES) / "collections_v4.json");
    return zano::storage::Schema::parse(json::parse(file));
}

// Businesses and accounts as the older server stored them: shop A has a staff account made first and
// two admin accounts, shop B none.
void writeOldDataDirectory(const fs::path& dir) {
    zano::storage::Database db((dir / "data.db").string());
    zano::storage::applySchema(db, schemaBeforeOwners());
    const auto hash = zano::auth::hashPassword(kPassword, 4);
    db.write([&](zano::storage::Connection& c) {
        c.exec(
            "INSERT INTO businesses (id, created, updated, business_name, unique_code, country) VALUES"
            " ('shopa0000000001', '2024-01-01 00:00:00.000Z', '2024-01-01 00:00:00.000Z', 'Shop A', "
            "'CODE-A', 'Uganda'),"
            " ('shopb0000000001', '2024-01-01 00:00:00.000Z', '2024-01-01 00:00:00.000Z', 'Shop B', "
            "'CODE-B', '')");
        auto st = c.prepare(
            "INSERT INTO user (id, created, updated, username, email, tokenKey, passwordHash, role, "
            "business_id)"
            " VALUES (?, ?, '', ?, ?, ?, ?, ?, 'shopa0000000001')");
        const std::vector<std::array<std::string, 3>> accounts = {
            {"staffa000000001", "2024-01-01 00:00:00.000Z", "staff"},
            {"second000000001", "2024-03-01 00:00:00.000Z", "admin"},
            {"firsta000000001", "2024-02-01 00:00:00.000Z", "admin"},
        };
        for (const auto& [id, created, role] : accounts) {
            st.reset();
            st.bind(1, id);
            st.bind(2, created);
            st.bind(3, id);
            st.bind(4, id + "@example.com");
            st.bind(5, "key-of-" + id);
            st.bind(6, hash);
            st.bind(7, role);
            st.run();
        }
    });
}

TEST(SchemaUpgrade, BusinessesGetTheirFirstAdminAsOwnerAndTheRulesHold) {
    TempDir dir;
    writeOldDataDirectory(dir.path);
    TestServer server(dir.path.string());
    const auto api = server.client();
    const auto admin = server.adminToken();

    EXPECT_EQ(api.get(recordsPath("businesses", "/shopa0000000001"), admin).json().at("owner"),
              "firsta000000001");
    EXPECT_EQ(api.get(recordsPath("businesses", "/shopb0000000001"), admin).json().at("owner"), "");
    // Country and currency, where a business had none, are those it always sold in.
    const auto shopA = api.get(recordsPath("businesses", "/shopa0000000001"), admin).json();
    const auto shopB = api.get(recordsPath("businesses", "/shopb0000000001"), admin).json();
    EXPECT_EQ(shopA.at("country").get<std::string>() + "/" + shopA.at("currency_code").get<std::string>(),
              "Uganda/KES");
    EXPECT_EQ(shopB.at("country").get<std::string>() + "/" + shopB.at("currency_code").get<std::string>(),
              "Kenya/KES");

    const auto signIn = [&](const std::string& id) {
        const auto r = api.postJson("/api/collections/user/auth-with-password",
                                    {{"identity", id + "@example.com"}, {"password", kPassword}});
        return r.json().value("token", "");
    };
    const auto owner = signIn("firsta000000001");
    const auto staff = signIn("staffa000000001");
    EXPECT_EQ(api.get(recordsPath("businesses", "/shopa0000000001"), staff).status, 200);
    EXPECT_EQ(api.get(recordsPath("businesses", "/shopb0000000001"), owner).status, 404);
    EXPECT_EQ(api.patchJson(recordsPath("businesses", "/shopa0000000001"), {{"phone", "0700"}}, owner).status,
              200);
    EXPECT_EQ(api.patchJson(recordsPath("businesses", "/shopa0000000001"), {{"phone", "0711"}}, staff).status,
              404);
    // The owner is filled once: a business whose owner was cleared later keeps it cleared.
    api.patchJson(recordsPath("businesses", "/shopa0000000001"), {{"owner", ""}}, admin);
    server.restart();
    EXPECT_EQ(server.client()
                  .get(recordsPath("businesses", "/shopa0000000001"), server.adminToken())
                  .json()
                  .at("owner"),
              "");
}

}  // namespace
