#pragma once
// Who is calling, from the Authorization header, and the tokens the server issues.

#include "access/caller.h"
#include "api/http_message.h"
#include "api/server_context.h"

#include <optional>
#include <string>

namespace zano::api {

// Reads the Authorization header ("<token>" or "Bearer <token>"). A missing, malformed, forged or expired
// token, or one whose account is gone or whose password changed since, makes the caller a guest.
access::Caller resolveCaller(ServerContext& context, const Request& request);

constexpr long long kTokenLifetimeSeconds = 1209600;  // 14 days
constexpr long long kResetTokenLifetimeSeconds = 1800;

std::string issueAdminToken(const ServerContext& context, const nlohmann::json& adminRow);
std::string issueRecordToken(const ServerContext& context, const storage::Collection& collection,
                             const nlohmann::json& row);
std::string issuePasswordResetToken(const ServerContext& context, const storage::Collection& collection,
                                    const nlohmann::json& row);
// The row the reset token was issued for, if the token is genuine, unexpired and still unused.
std::optional<nlohmann::json> verifyPasswordResetToken(ServerContext& context,
                                                       const storage::Collection& collection,
                                                       const std::string& token);

constexpr long long kFileTokenLifetimeSeconds = 120;
// A short-lived token for protected downloads (`?token=`), for the calling admin or auth record.
std::string issueFileToken(const ServerContext& context, const access::Caller& caller);
// The administrator a file token was issued to, if it is genuine and unexpired.
std::optional<nlohmann::json> verifyAdminFileToken(ServerContext& context, const std::string& token);

std::optional<nlohmann::json> findAdminById(ServerContext& context, const std::string& id);
std::optional<nlohmann::json> findAdminByEmail(ServerContext& context, const std::string& email);

}  // namespace zano::api
