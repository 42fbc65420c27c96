// The swap that puts a staged restore in place, cut short after each of its steps as a crash would
// cut it: the next start finishes it, with the restored data in place and the replaced data whole in
// its folder, and nothing of either is ever deleted on the way.

#include "backup/restore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using zano::backup::applyStagedRestore;
using zano::backup::replacedData;
using zano::storage::DataPaths;

struct Crash {};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class RestoreSwap : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zano-swap-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        paths.root = pattern;
    }
    void TearDown() override { fs::remove_all(paths.root); }

    // A data directory with every item a restore replaces, and a staged restore with all but the
    // outbox (a backup need not have one): each file says which data set it belongs to.
    void prepare() {
        for (const auto* item : {"data.db", "data.db-wal", "data.db-shm", "signing.key"})
            writeFile(paths.root / item, std::string("old ") + item);
        writeFile(paths.storage() / "c" / "r" / "photo.png", "old photo");
        writeFile(paths.outbox() / "mail.eml", "old mail");
        const auto staged = paths.root / "restore-staged";
        for (const auto* item : {"data.db", "signing.key"})
            writeFile(staged / item, std::string("new ") + item);
        writeFile(staged / "storage" / "c" / "r" / "photo.png", "new photo");
        writeFile(staged / "zano_backup.json", "{}");
    }

    void expectFinished(const fs::path& aside) {
        EXPECT_EQ(readFile(paths.root / "data.db"), "new data.db");
        EXPECT_EQ(readFile(paths.root / "signing.key"), "new signing.key");
        EXPECT_EQ(readFile(paths.storage() / "c" / "r" / "photo.png"), "new photo");
        EXPECT_FALSE(fs::exists(paths.root / "data.db-wal"));
        EXPECT_FALSE(fs::exists(paths.outbox()));
        for (const auto* item : {"data.db", "data.db-wal", "data.db-shm", "signing.key"})
            EXPECT_EQ(readFile(aside / item), std::string("old ") + item);
        EXPECT_EQ(readFile(aside / "storage" / "c" / "r" / "photo.png"), "old photo");
        EXPECT_EQ(readFile(aside / "outbox" / "mail.eml"), "old mail");
        EXPECT_FALSE(fs::exists(paths.root / "restore-staged"));
        EXPECT_FALSE(fs::exists(paths.root / "restore-journal"));
        EXPECT_EQ(replacedData(paths), std::vector<fs::path>{aside});
    }

    DataPaths paths;
};

TEST_F(RestoreSwap, EveryInterruptedStateIsFinishedAtTheNextStart) {
    int steps = 0;
    for (int crashAfter = 0;; ++crashAfter) {
        fs::remove_all(paths.root);
        fs::create_directories(paths.root);
        prepare();
        int step = 0;
        bool crashed = false;
        try {
            applyStagedRestore(paths, [&] {
                if (step++ == crashAfter) throw Crash{};
            });
        } catch (const Crash&) {
            crashed = true;
        }
        if (!crashed) {
            steps = crashAfter;
            break;
        }
        SCOPED_TRACE("crash after step " + std::to_string(crashAfter));
        // Nothing found in a half-done state is lost, and the next start ends the same as an
        // uninterrupted swap.
        const auto aside = applyStagedRestore(paths);
        ASSERT_TRUE(aside.has_value());
        expectFinished(*aside);
        EXPECT_FALSE(applyStagedRestore(paths).has_value()) << "a finished swap is done once";
    }
    EXPECT_GT(steps, 8) << "the swap should have gone through each of its moves";
}

TEST_F(RestoreSwap, ReplacedDataStaysUntilDiscardedByHand) {
    prepare();
    const auto aside = applyStagedRestore(paths);
    ASSERT_TRUE(aside.has_value());
    EXPECT_FALSE(applyStagedRestore(paths).has_value());
    expectFinished(*aside);
    EXPECT_EQ(zano::backup::discardReplacedData(paths), 1);
    EXPECT_TRUE(replacedData(paths).empty());
    EXPECT_EQ(readFile(paths.root / "data.db"), "new data.db");
}

}  // namespace
