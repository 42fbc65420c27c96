// The zano-server command line: help and version, administrator upsert, usage errors and a clean
// shutdown on SIGTERM.

#include "test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;

// Runs the server's command line against the data directory of a TestServer and judges each
// command twice: by its exit status and printed text, and by what the running server then answers
// over HTTP. Accounts are written through the command line while sign-ins go to the server, with
// no restart in between, so a new or reset password has to take effect at once. The shutdown test
// goes the other way: it stops the server, checks the port, and restarts it to find the earlier
// record.
constexpr const char* kEmail = "owner@example.com";

class Cli : public ::testing::Test {
protected:
    // Runs before the first fixture, and so before any server of this suite is constructed. The
    // last argument 0 keeps a cost already set in the environment; 4 is the lowest bcrypt accepts,
    // which keeps hashing quick.
    static void SetUpTestSuite() { ::setenv("ZANO_BCRYPT_COST", "4", 0); }

    int adminSignIn(const std::string& email, const std::string& password) {
        return server.client()
            .postJson("/api/admins/auth-with-password", {{"identity", email}, {"password", password}})
            .status;
    }

    // A refused sign-in yields an empty string instead of a test failure, so callers must check
    // for it before using the token.
    std::string adminToken(const std::string& email, const std::string& password) {
        const auto r = server.client().postJson("/api/admins/auth-with-password",
                                                {{"identity", email}, {"password", password}});
        return r.status == 200 ? r.json().at("token").get<std::string>() : std::string();
    }

    int upsert(const std::string& email, const std::string& password, std::string* output = nullptr) {
        return runServerCli({"admin", "upsert", email, password, "--dir", server.dataDir()}, output);
    }

    // googletest builds a new fixture for each test, so every test constructs and destroys its own
    // server object.
    TestServer server;
};

TEST_F(Cli, HelpAndVersionExitZero) {
    std::string output;
    for (const std::string flag : {"--help", "-h"}) {
        EXPECT_EQ(runServerCli({flag}, &output), 0) << flag;
        EXPECT_NE(output.find("Usage"), std::string::npos) << output;
        EXPECT_NE(output.find("admin upsert"), std::string::npos) << output;
    }
    EXPECT_EQ(runServerCli({"--version"}, &output), 0);
    // Only the start is pinned: "zano-server 1.2.3" passes through its "zano-server 1.2" part.
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(^zano-server \d+\.\d+)"))) << output;
}

TEST_F(Cli, BadUsageExitsNonZero) {
    const auto dir = server.dataDir();
    // The rows go from a missing or unknown command, through options lacking a usable value, to
    // upserts with too few or too many arguments, a malformed address and a short password.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--bogus"},
        {"serve", "--http"},
        {"serve", "--dir"},
        {"serve", "--http", "no-port-here", "--dir", dir},
        {"admin", "--dir", dir},
        {"admin", "remove", kEmail, "--dir", dir},
        {"admin", "upsert", kEmail, "--dir", dir},
        {"admin", "upsert", kEmail, "long-enough-password", "extra", "--dir", dir},
        {"admin", "upsert", "not-an-email", "long-enough-password", "--dir", dir},
        {"admin", "upsert", kEmail, "short", "--dir", dir},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        std::string output;
        EXPECT_NE(runServerCli(args, &output), 0) << output;
        EXPECT_FALSE(output.empty()) << "a failure must say what went wrong";
    }
    // An error exit alone does not prove that nothing was written, so the credentials of the
    // refused upserts are tried too.
    EXPECT_EQ(adminSignIn("not-an-email", "long-enough-password"), 400);
    EXPECT_EQ(adminSignIn(kEmail, "short"), 400);
    EXPECT_EQ(adminSignIn(kEmail, "long-enough-password"), 400) << "a refused upsert created the admin";
}

TEST_F(Cli, AdminUpsertCreatesThenResets) {
    std::string output;
    ASSERT_EQ(upsert(kEmail, "first-password-1", &output), 0) << output;
    EXPECT_NE(output.find(kEmail), std::string::npos) << output;
    EXPECT_EQ(output.find("first-password-1"), std::string::npos) << "the password was echoed";
    // Kept across the reset below: the same token must give 200 now and 401 afterwards, so the 401
    // can only come from the reset.
    const auto firstToken = adminToken(kEmail, "first-password-1");
    ASSERT_FALSE(firstToken.empty());
    EXPECT_EQ(server.client().get("/api/backups", firstToken).status, 200);

    ASSERT_EQ(upsert(kEmail, "second-password-2"), 0);
    EXPECT_EQ(adminSignIn(kEmail, "first-password-1"), 400) << "the old password still works";
    EXPECT_EQ(adminSignIn(kEmail, "second-password-2"), 200);
    EXPECT_EQ(server.client().get("/api/backups", firstToken).status, 401)
        << "tokens from before the reset stay valid";

    // Another address is another administrator; the first one is untouched.
    ASSERT_EQ(upsert("deputy@example.com", "deputy-password-3"), 0);
    EXPECT_EQ(adminSignIn("deputy@example.com", "deputy-password-3"), 200);
    EXPECT_EQ(adminSignIn(kEmail, "second-password-2"), 200);
}

TEST_F(Cli, AdminUpsertReadsThePasswordFromStandardInput) {
    std::string output;
    ASSERT_EQ(runServerCliWithInput({"admin", "upsert", kEmail, "-", "--dir", server.dataDir()},
                                    "piped-password-1\n", &output),
              0)
        << output;
    // The input ended in a newline, yet the password works without it; the next check shows that
    // "-" itself was not stored as the password.
    EXPECT_EQ(adminSignIn(kEmail, "piped-password-1"), 200);
    EXPECT_EQ(adminSignIn(kEmail, "-"), 400);

    EXPECT_NE(runServerCliWithInput({"admin", "upsert", kEmail, "-", "--dir", server.dataDir()}, "", &output),
              0)
        << "no password on standard input must fail";
    // The failed upsert must leave the earlier password in force.
    EXPECT_EQ(adminSignIn(kEmail, "piped-password-1"), 200);
}

TEST_F(Cli, SigtermStopsTheServerCleanly) {
    const auto admin = server.adminToken();
    const auto record = createRecord(server.client(), admin, "suppliers", {{"supplier_name", "before stop"}});
    // Read before the stop, since the check below needs the port the stopped process was using.
    const int oldPort = server.port();
    server.stop();
    EXPECT_EQ(server.lastExitStatus(), 0);
    EXPECT_THROW(HttpClient(oldPort).get("/api/health"), std::exception) << "still listening after SIGTERM";

    // The token issued before the stop is used again, so both the record and the sign-in have to
    // survive the restart.
    server.restart();
    const auto r =
        server.client().get(recordsPath("suppliers", "/" + record.at("id").get<std::string>()), admin);
    EXPECT_EQ(r.status, 200) << r.body;
}

}  // namespace
