/*
 * Reads a request body into a Submission, then works out from it the column values, the files to
 * write or delete and the errors per field, while leaving database and disk to the caller.
 * parseSubmission comes first; preparePassword can then do the slow password work early, and
 * resolveSubmission walks the collection's fields and passes one FormResult through the helpers,
 * which add to it. requestDataForRules comes last, because it needs the resolved changes. An
 * unreadable body throws, but a bad value only leaves an entry in errors, so a caller must look
 * there before it uses changes or newFiles.
 */
#include "api/record_form.h"

#include "api/api_error.h"
#include "api/file_names.h"
#include "auth/password.h"
#include "auth/random.h"
#include "util/json_depth.h"
#include "util/multipart.h"
#include "util/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <optional>
#include <sstream>

namespace zano::api {

using storage::Field;
using storage::FieldType;

namespace {

// In bytes, not characters; bcrypt takes no more than 72 bytes of a password, so a longer one is
// refused rather than cut.
constexpr std::size_t kMaxPasswordLength = 72;

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char above 0x7f can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Whole numbers below 9.0e15, where a double still holds every integer exactly, print without a
// fraction, so 3.0 gives "3". The rest get 17 significant digits, enough to read the same double
// back; 0.1 gives "0.10000000000000001".
std::string numberText(double v) {
    if (std::floor(v) == v && std::fabs(v) < 9.0e15) return std::to_string(static_cast<long long>(v));
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

// Lets a single-valued field accept a list: ["a","b"] counts as "b". An empty list becomes null,
// which the converters below turn into "", 0 or false.
nlohmann::json lastIfArray(const nlohmann::json& v) {
    if (v.is_array()) return v.empty() ? nlohmann::json() : v.back();
    return v;
}

// Null and objects have no text form here and give the empty string, which callers treat as no
// value.
std::string toText(const nlohmann::json& raw) {
    const auto v = lastIfArray(raw);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number()) return numberText(v.get<double>());
    return {};
}

double toNumber(const nlohmann::json& raw) {
    const auto v = lastIfArray(raw);
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        // The whole string has to be a finite number: "1e3" gives 1000, while "12x", "inf" and ""
        // fall through to 0 without an error.
        if (!s.empty() && end && *end == '\0' && std::isfinite(d)) return d;
    }
    return 0;
}

// Takes the same true spellings as the query parameters do, but an unknown word such as "yes" is
// false here, not an error.
bool toBool(const nlohmann::json& raw) {
    const auto v = lastIfArray(raw);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        return s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True";
    }
    return false;
}

// Gives a list of distinct, non-empty texts in the order they first appear: ["a","","a",2] becomes
// ["a","2"]. A lone value becomes a list of one, and null or "" an empty list.
nlohmann::json toList(const nlohmann::json& v) {
    nlohmann::json out = nlohmann::json::array();
    auto add = [&](const nlohmann::json& item) {
        const auto text = toText(item);
        if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    };
    if (v.is_array())
        for (const auto& item : v) add(item);
    else
        add(v);
    return out;
}

nlohmann::json coerce(const Field& field, const nlohmann::json& value) {
    // Checked before the type, so a multiple field is stored as a list of texts whatever its type
    // is.
    if (field.multiple()) return toList(value);
    switch (field.type) {
        case FieldType::Number:
            return toNumber(value);
        case FieldType::Bool:
            return toBool(value);
        case FieldType::Json:
            return value;
        default:
            return toText(value);
    }
}

// Multipart values arrive as text; JSON fields take them as JSON when they parse.
nlohmann::json normaliseFormValue(const Field* field, const std::string& text) {
    if (field && field->type == FieldType::Json) {
        auto parsed = util::parseUntrustedJson(text);
        // Text that does not parse is kept as a JSON string, so a plain word sent to a JSON field
        // is no error.
        return parsed.is_discarded() ? nlohmann::json(text) : parsed;
    }
    return text;
}

// The type comes from the content, never from what the client claims it is.
std::string sniffMimeType(const UploadedFile& file) {
    const auto& d = file.data;
    // The size is compared first, so content shorter than the signature simply does not match, and
    // compare is never given a position past the end.
    auto has = [&](std::string_view magic, std::size_t at = 0) {
        return d.size() >= at + magic.size() && d.compare(at, magic.size(), magic) == 0;
    };
    if (has("\x89PNG\r\n\x1a\n")) return "image/png";
    if (has("\xff\xd8\xff")) return "image/jpeg";
    if (has("GIF87a") || has("GIF89a")) return "image/gif";
    // RIFF is a container for several formats; the four bytes after it hold a length, so the
    // format's own name is looked for at offset 8.
    if (has("RIFF") && has("WEBP", 8)) return "image/webp";
    if (has("BM")) return "image/bmp";
    if (has("%PDF-")) return "application/pdf";
    return "application/octet-stream";
}

// Works out the field's new list of stored names in a fixed order: names kept by the body, names
// removed by `field-`, then uploads added. The difference from the old list decides what is
// written and deleted. An error returns early and may leave entries in newFiles, so the caller
// must not write them when errors is not empty.
void applyFiles(const Field& field, const Submission& submission, const nlohmann::json& stored,
                FormResult& result) {
    std::vector<const UploadedFile*> uploads;
    for (const auto& f : submission.files)
        if (f.field == field.name) uploads.push_back(&f);

    nlohmann::json current = stored.contains(field.name) ? stored.at(field.name) : nlohmann::json();
    std::vector<std::string> names;
    if (current.is_array())
        for (const auto& n : current) names.push_back(n.get<std::string>());
    else if (current.is_string() && !current.get<std::string>().empty())
        names.push_back(current.get<std::string>());
    // The untouched copy serves three checks: which names the body may mention, whether anything
    // changed, and which files are no longer referenced.
    const std::vector<std::string> before = names;

    // Keeping, reordering or removing existing names through the body.
    if (submission.data.contains(field.name)) {
        const auto kept = toList(submission.data.at(field.name));
        std::vector<std::string> next;
        for (const auto& n : kept) {
            // A body may only keep names the record already holds; otherwise it could point the
            // record at a file that was never uploaded to it.
            if (std::find(before.begin(), before.end(), n.get<std::string>()) == before.end()) {
                result.errors[field.name] =
                    fieldError("validation_unknown_filenames", "The field contains unknown filenames.");
                return;
            }
            next.push_back(n.get<std::string>());
        }
        names = next;
    }
    // A name to remove that is not in the list is ignored, unlike an unknown name to keep, which
    // is an error.
    if (auto it = submission.data.find(field.name + "-"); it != submission.data.end()) {
        for (const auto& n : toList(*it))
            names.erase(std::remove(names.begin(), names.end(), n.get<std::string>()), names.end());
    }

    for (const auto* upload : uploads) {
        // A maxSize of zero or less means no limit here; a file of exactly maxSize bytes passes.
        if (field.maxSize > 0 && static_cast<long long>(upload->data.size()) > field.maxSize) {
            result.errors[field.name] =
                fieldError("validation_file_size_limit", "Failed to upload \"" + upload->originalName +
                                                             "\" - the maximum allowed file size is " +
                                                             std::to_string(field.maxSize) + " bytes.");
            return;
        }
        if (!field.mimeTypes.empty()) {
            const auto mime = sniffMimeType(*upload);
            if (std::find(field.mimeTypes.begin(), field.mimeTypes.end(), mime) == field.mimeTypes.end()) {
                result.errors[field.name] =
                    fieldError("validation_invalid_mime_type", "Failed to upload \"" + upload->originalName +
                                                                   "\" due to unsupported file type.");
                return;
            }
        }
        // The record refers to the generated name; the client's own name is used to derive it and
        // in error messages.
        NewFile file{field.name, storedFileName(upload->originalName), upload->data};
        if (field.multiple())
            names.push_back(file.storedName);
        else
            names = {file.storedName};
        result.newFiles.push_back(std::move(file));
    }
    // Counted on the final list: with maxSelect 3 and two stored files, removing one and uploading
    // two gives three and passes.
    if (field.multiple() && static_cast<int>(names.size()) > field.maxSelect) {
        result.errors[field.name] = fieldError("validation_too_many_values", "Too many values.");
        return;
    }
    // The comparison includes order, so a mere reordering is a change and gets written, while an
    // identical list leaves the column alone.
    if (names == before) return;
    for (const auto& old : before)
        if (std::find(names.begin(), names.end(), old) == names.end()) result.removedFiles.push_back(old);
    if (field.multiple()) {
        result.changes[field.name] = names;
    } else {
        result.changes[field.name] = names.empty() ? std::string() : names.back();
    }
}

// Resolves `field+` or `field-` against base: a stored 5 with `+` 3 gives 8, and a missing number
// counts as 0. For lists, adding a present item or removing an absent one changes nothing. Other
// single-valued types ignore the modifier, and files are handled in applyFiles.
void applyModifier(const Field& field, char op, const nlohmann::json& value, const nlohmann::json& base,
                   FormResult& result) {
    if (field.type == FieldType::Number && !field.multiple()) {
        const double current = base.is_number() ? base.get<double>() : 0.0;
        const double delta = toNumber(value);
        result.changes[field.name] = op == '+' ? current + delta : current - delta;
        return;
    }
    if (field.multiple() && field.type != FieldType::File) {
        auto list = base.is_array() ? base : nlohmann::json::array();
        for (const auto& item : toList(value)) {
            auto it = std::find(list.begin(), list.end(), item);
            if (op == '+' && it == list.end()) list.push_back(item);
            if (op == '-' && it != list.end()) list.erase(it);
        }
        result.changes[field.name] = list;
    }
}

// A number under the field's minimum, as PocketBase checks it: zero is the empty value and passes.
std::optional<nlohmann::json> belowMinimum(const Field& field, const nlohmann::json& changes) {
    // Looks at the resolved value, so a sum made by a modifier is checked too. With a minimum of
    // 5, 3 is refused while 5 and 0 pass; a field that is not in changes is not checked.
    if (field.type != FieldType::Number || !field.min || !changes.contains(field.name)) return std::nullopt;
    const auto& value = changes.at(field.name);
    if (!value.is_number() || value.get<double>() == 0 || value.get<double>() >= *field.min)
        return std::nullopt;
    std::ostringstream minimum;
    minimum << std::fixed << std::setprecision(6) << *field.min;
    return fieldError("validation_min_number_constraint", "Must be larger than " + minimum.str() + ".");
}

// Adds the columns that auth collections have besides their own fields. It runs after the field
// loop and shares its result, so errors found there also stop the password from being hashed.
void applyAuthFields(const storage::Collection& collection, const Submission& submission,
                     const nlohmann::json& stored, const FormOptions& options, FormResult& result) {
    const auto& data = submission.data;
    if (data.contains("email")) {
        const auto email = toText(data.at("email"));
        // An empty email is accepted and stored as such, which lets an update clear it.
        if (!email.empty() && !isValidEmail(email))
            result.errors["email"] = fieldError("validation_is_email", "Must be a valid email address.");
        else
            result.changes["email"] = email;
    }
    if (data.contains("username")) {
        const auto username = toText(data.at("username"));
        if (!username.empty()) result.changes["username"] = username;
    }
    // The name is made up in the write itself, where it can be checked against the stored ones.
    if (options.create && !result.changes.contains("username")) result.generateUsername = true;
    if (data.contains("emailVisibility"))
        result.changes["emailVisibility"] = toBool(data.at("emailVisibility"));
    // From other callers the flag is dropped without an error, so a form that sends it back
    // unchanged still works.
    if (data.contains("verified") && (options.callerIsAdmin || options.manager))
        result.changes["verified"] = toBool(data.at("verified"));

    // An empty password counts as not sent: an update then leaves the stored one alone, while a
    // create is refused.
    const bool passwordGiven = data.contains("password") && !toText(data.at("password")).empty();
    if (!passwordGiven) {
        if (options.create) result.errors["password"] = fieldError("validation_required", "Cannot be blank.");
        return;
    }
    const auto password = toText(data.at("password"));
    const auto confirm =
        data.contains("passwordConfirm") ? toText(data.at("passwordConfirm")) : std::string();
    // Length, confirmation and old password are checked one after another without returning, so
    // one answer can report all three.
    if (password.size() < static_cast<std::size_t>(collection.minPasswordLength) ||
        password.size() > kMaxPasswordLength) {
        result.errors["password"] =
            fieldError("validation_length_out_of_range",
                       "The length must be between " + std::to_string(collection.minPasswordLength) +
                           " and " + std::to_string(kMaxPasswordLength) + ".");
    }
    if (confirm.empty())
        result.errors["passwordConfirm"] = fieldError("validation_required", "Cannot be blank.");
    else if (confirm != password)
        result.errors["passwordConfirm"] = fieldError("validation_values_mismatch", "Values don't match.");
    // Only a caller changing a password without admin or manager rights must prove the old one.
    if (!options.create && !options.callerIsAdmin && !options.manager) {
        const auto storedHash = stored.value("passwordHash", std::string());
        bool matched = false;
        if (options.password) {
            // The earlier check ran on an older read of the record. Comparing the hash it matched
            // with the one in the row now makes it fail if the password was changed in between.
            matched = !options.password->oldPasswordMatched.empty() &&
                      options.password->oldPasswordMatched == storedHash;
        } else {
            const auto old = data.contains("oldPassword") ? toText(data.at("oldPassword")) : std::string();
            matched = !old.empty() && auth::verifyPassword(old, storedHash);
        }
        if (!matched)
            result.errors["oldPassword"] =
                fieldError("validation_invalid_old_password", "Missing or invalid old password.");
    }
    // Hashing is slow by design, so it waits until nothing in the whole submission is wrong.
    if (!result.errors.empty()) return;
    // A prepared hash is reused when there is one; a create, which prepares none, is hashed here.
    result.changes["passwordHash"] = options.password && !options.password->hash.empty()
                                         ? options.password->hash
                                         : auth::hashPassword(password, options.passwordHashCost);
    result.changes["tokenKey"] = auth::newTokenKey();
    result.passwordChanged = true;
}

}  // namespace

// Does the hashing ahead of resolveSubmission but reports no errors. An unacceptable password just
// leaves the hash empty, and the validation in applyAuthFields names the problem later.
std::optional<PreparedPassword> preparePassword(const storage::Collection& collection,
                                                const Submission& submission, const nlohmann::json* stored,
                                                const FormOptions& options) {
    const auto& data = submission.data;
    if (!collection.isAuth() || !data.contains("password")) return std::nullopt;
    const auto password = toText(data.at("password"));
    if (password.empty()) return std::nullopt;
    PreparedPassword prepared;
    const bool acceptable = password.size() >= static_cast<std::size_t>(collection.minPasswordLength) &&
                            password.size() <= kMaxPasswordLength && password.find('\0') == std::string::npos;
    if (acceptable) prepared.hash = auth::hashPassword(password, options.passwordHashCost);
    // Whether the caller is a manager is not known yet at this point, so the old password is tried
    // for any caller who is no admin; a manager's result is simply not used.
    if (!options.create && !options.callerIsAdmin && stored) {
        const auto old = data.contains("oldPassword") ? toText(data.at("oldPassword")) : std::string();
        const auto storedHash = stored->value("passwordHash", std::string());
        // Keeps the matched hash rather than a flag, so the later step can tell whether the row
        // still has that password.
        if (!old.empty() && auth::verifyPassword(old, storedHash)) prepared.oldPasswordMatched = storedHash;
    }
    return prepared;
}

bool isValidEmail(const std::string& email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
    const auto domain = email.substr(at + 1);
    const auto dot = domain.find('.');
    // The empty test has to come first, because back() on an empty string is undefined.
    if (domain.empty() || dot == 0 || dot == std::string::npos || domain.back() == '.') return false;
    return std::none_of(email.begin(), email.end(),
                        [](unsigned char c) { return std::isspace(c) || c < 0x20; });
}

Submission parseSubmission(const Request& request) {
    Submission submission;
    const auto contentType = lower(request.header("content-type"));
    // A request with neither content type nor body is a valid submission without values, as a
    // create with no fields may send.
    if (startsWith(contentType, "application/json") || (contentType.empty() && request.body.empty())) {
        if (request.body.empty()) return submission;
        auto parsed = util::parseUntrustedJson(request.body);
        if (parsed.is_discarded() || !parsed.is_object()) throw badRequest(messages::kBadFormat);
        submission.data = std::move(parsed);
        return submission;
    }
    if (!startsWith(contentType, "multipart/form-data")) throw badRequest(messages::kBadFormat);
    // Read from the original header, not the lowercased copy, because boundaries are
    // case-sensitive and would no longer match the body.
    const auto boundary = util::boundaryFromContentType(request.header("content-type"));
    if (!boundary) throw badRequest(messages::kBadFormat);
    submission.multipart = true;
    std::vector<util::Part> parts;
    try {
        parts = util::parseMultipart(request.body, *boundary);
    } catch (const util::MultipartError&) {
        throw badRequest(messages::kBadFormat);
    }
    for (auto& part : parts) {
        // Text goes into JSON answers and events later; bytes that are no UTF-8 cannot.
        if (!util::isValidUtf8(part.name) || (!part.filename && !util::isValidUtf8(part.data)))
            throw badRequest(messages::kBadFormat);
        // The presence of a filename, even an empty one, makes a part a file; its bytes may be
        // anything, as the check above only covers text parts.
        if (part.filename) {
            submission.files.push_back({part.name, *part.filename, part.contentType, std::move(part.data)});
        } else if (part.name == "@jsonPayload") {
            auto payload = util::parseUntrustedJson(part.data);
            if (payload.is_discarded() || !payload.is_object()) throw badRequest(messages::kBadFormat);
            // Payload keys overwrite parts of the same name that came earlier, while a later part
            // of that name is added to the payload's value below.
            for (auto& [key, value] : payload.items()) submission.data[key] = value;
        } else if (!submission.data.contains(part.name)) {
            submission.data[part.name] = part.data;
        } else {
            // Repeated names collect into a list: "tags" sent as a, b and c is first "a", then
            // ["a","b"], then ["a","b","c"].
            auto& existing = submission.data[part.name];
            if (!existing.is_array()) existing = nlohmann::json::array({existing});
            existing.push_back(part.data);
        }
    }
    return submission;
}

nlohmann::json requestDataForRules(const storage::Collection& collection, const Submission& submission,
                                   const nlohmann::json& changes) {
    nlohmann::json data = nlohmann::json::object();
    for (const auto& [key, value] : submission.data.items()) {
        // A trailing plus or minus makes a modifier only when the rest names a field; another key
        // that happens to end so is kept as sent.
        const bool modifier = !key.empty() && (key.back() == '+' || key.back() == '-') &&
                              collection.field(key.substr(0, key.size() - 1)) != nullptr;
        if (!modifier) data[key] = value;
    }
    for (const Field* field : collection.userFields()) {
        const auto& name = field->name;
        // Limited to what the client sent, so a rule does not see a resolved value for a field the
        // request never mentioned. With 5 stored, `count+` of 2 shows up as count 7.
        const bool submitted = submission.data.contains(name) || submission.data.contains(name + "+") ||
                               submission.data.contains(name + "-");
        if (submitted && changes.contains(name)) data[name] = changes.at(name);
    }
    return data;
}

FormResult resolveSubmission(const storage::Collection& collection, const Submission& submission,
                             const nlohmann::json& stored, const FormOptions& options) {
    FormResult result;
    for (const auto& field : collection.fields) {
        // System fields cannot be set through this loop; the auth ones a client may change go
        // through applyAuthFields.
        if (field.system) continue;
        if (field.type == FieldType::File) {
            applyFiles(field, submission, stored, result);
            continue;
        }
        if (auto it = submission.data.find(field.name); it != submission.data.end()) {
            nlohmann::json value = *it;
            // Only multipart text needs this; in a JSON body a string is already meant as a
            // string.
            if (submission.multipart && value.is_string())
                value = normaliseFormValue(&field, value.get<std::string>());
            result.changes[field.name] = coerce(field, value);
        }
        // Each step builds on the one before: a body with count 10, `count+` 2 and `count-` 1 ends
        // at 11, and the stored value is used only when the body sets none.
        for (char op : {'+', '-'}) {
            if (auto it = submission.data.find(field.name + op); it != submission.data.end()) {
                const auto base =
                    result.changes.contains(field.name)
                        ? result.changes.at(field.name)
                        : (stored.contains(field.name) ? stored.at(field.name) : nlohmann::json());
                applyModifier(field, op, *it, base, result);
            }
        }
        if (auto below = belowMinimum(field, result.changes); below) result.errors[field.name] = *below;
        if (field.required && options.create) {
            const auto value =
                result.changes.contains(field.name) ? result.changes.at(field.name) : nlohmann::json();
            // Zero, false and the empty string count as missing too, so a required bool has to be
            // true on create. Updates skip this check.
            const bool empty = value.is_null() || value == "" || value == 0 || value == false ||
                               (value.is_array() && value.empty());
            if (empty)
                result.errors[field.name] = fieldError("validation_required", "Missing required value.");
        }
    }
    if (collection.isAuth()) applyAuthFields(collection, submission, stored, options, result);
    return result;
}

}  // namespace zano::api
