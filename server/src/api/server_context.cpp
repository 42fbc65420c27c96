/*
 * Prepares the data directory and everything that lives in it, then loads the signing secret or
 * makes one on first start. The constructor's order matters: the directory must exist before the
 * database opens in it, and the schema is applied before the backup service is built on that
 * database. A failure to read or create the secret throws, so no context exists without one.
 */
#include "api/server_context.h"

#include "auth/random.h"
#include "storage/migrations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zano::api {

namespace {

constexpr std::size_t kSecretLength = 50;

std::string loadOrCreateSecret(const std::filesystem::path& path) {
    if (std::filesystem::exists(path)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string secret = text.str();
        while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
        // Trailing line breaks are already gone: 32 characters plus a newline pass, 31 plus a
        // newline throw.
        if (secret.size() < 32) throw std::runtime_error("signing key in " + path.string() + " is too short");
        ::chmod(path.c_str(), 0600);
        return secret;
    }
    const std::string secret = auth::newTokenKey().substr(0, kSecretLength);
    // Created with 0600 from the start so the key is never readable by others, not even briefly.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    // A short write counts as failure, and fsync must succeed before the secret is used for
    // signing.
    const bool ok =
        ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
    return secret;
}

}  // namespace

ServerContext::ServerContext(const std::filesystem::path& dataDir, realtime::Limits realtimeLimits)
    : m_paths{dataDir},
      m_db([&] {
          // Done within the initializer because m_records needs the open database next; m_paths is
          // declared first, so it is already set.
          std::filesystem::create_directories(dataDir);
          ::chmod(dataDir.c_str(), 0700);
          return std::make_unique<storage::Database>(m_paths.database().string());
      }()),
      m_records(*m_db),
      m_schema(storage::Schema::embedded()),
      m_broker(realtimeLimits) {
    storage::applySchema(*m_db, m_schema);
    std::filesystem::create_directories(m_paths.storage());
    m_secret = loadOrCreateSecret(m_paths.signingKey());
    m_backups = std::make_unique<backup::BackupService>(*m_db, m_paths);
}

}  // namespace zano::api
