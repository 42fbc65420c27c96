/*
 * Serves list, view, create, update and delete for a collection's records, with the access rules
 * compiled to SQL so the database decides which rows a caller reaches. Reads answer at once.
 * Writes are split: a stage function parses and checks the request and returns a StagedWrite,
 * whose run does the database work, followed by finish on success or discard on failure. The
 * closures of one write share state through shared pointers, because they run after the stage
 * function has returned. finish and answer read what run stored, so neither may be called before
 * run has succeeded.
 */
#include "api/records_api.h"

#include "access/record_view.h"
#include "access/record_writer.h"
#include "api/api_error.h"
#include "api/record_form.h"
#include "api/usernames.h"
#include "auth/random.h"
#include "filter/filter.h"
#include "util/dates.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace zano::api {

namespace {

constexpr int kDefaultPerPage = 30;
constexpr int kMaxPerPage = 500;

using access::Caller;
using storage::Collection;

// What a filter or rule of this request may read besides the collection's own fields.
struct RuleInput {
    // The schema and data are borrowed, so both must live until the filter has been compiled.
    const storage::Schema& schema;
    std::string method = "GET";
    const nlohmann::json* data = nullptr;  // @request.data of a create or update
};

filter::CompileContext compileContext(const Collection& collection, const Caller& caller,
                                      const RuleInput& input) {
    filter::CompileContext ctx{collection};
    ctx.authRecord = caller.authRecord();
    ctx.requestMethod = input.method;
    ctx.requestData = input.data;
    ctx.schema = &input.schema;
    return ctx;
}

// A locked rule (null) lets only administrators through; everyone else is refused with 403.
void refuseIfLocked(const Caller& caller, const std::optional<std::string>& rule) {
    // Null and empty differ: null locks the action to administrators, an empty rule opens it to
    // everybody.
    if (!caller.isAdmin() && !rule) throw forbidden(messages::kAdminsOnly);
}

// The rule as SQL over alias "r", or nullopt when it lets the caller through unconditionally.
std::optional<storage::Sql> ruleCondition(const Collection& collection, const Caller& caller,
                                          const std::optional<std::string>& rule, const RuleInput& input) {
    refuseIfLocked(caller, rule);
    // The lock check above guarantees that a caller who is no admin has a rule here, and an admin
    // leaves before it is dereferenced; swapping the two lines would break that.
    if (caller.isAdmin() || rule->empty()) return std::nullopt;
    try {
        return filter::compileFilter(*rule, compileContext(collection, caller, input));
    } catch (const filter::FilterError&) {
        throw badRequest();
    }
}

// Whether the collection's manageRule can make this caller a manager: an empty or missing rule makes
// no manager, and only signed-in records are ever one.
bool mayManage(const Collection& collection, const Caller& caller) {
    return collection.isAuth() && caller.isRecord() && collection.manageRule &&
           !collection.manageRule->empty();
}

// Whether the caller manages the stored auth record `id` (the manageRule holds for it): a manager sets
// its password without the old one.
bool managesRecord(storage::Connection& c, const Collection& collection, const Caller& caller,
                   const std::string& id, const RuleInput& input) {
    // This also rules out a null manageRule, which ruleCondition would otherwise answer with a 403
    // instead of a plain no.
    if (!mayManage(collection, caller)) return false;
    const auto rule = ruleCondition(collection, caller, collection.manageRule, input);
    return rule && storage::RecordStore::matches(c, collection, id, *rule);
}

// The records of an auth collection whose email the caller sees because it manages them.
std::set<std::string> managedRecords(ServerContext& context, const Collection& collection,
                                     const Caller& caller) {
    if (!mayManage(collection, caller)) return {};
    const auto rule = ruleCondition(collection, caller, collection.manageRule, RuleInput{context.schema()});
    return rule ? context.records().ids(collection, *rule) : std::set<std::string>{};
}

// A missing or empty parameter gives the fallback, but "12x", "+5" or a number too large for int
// is a 400. Negative numbers pass, so callers limit the range themselves.
int parseIntParam(const std::optional<std::string>& text, int fallback) {
    if (!text || text->empty()) return fallback;
    int value = 0;
    const auto* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end) throw badRequest();
    return value;
}

// Missing or empty means false; a word in neither list is refused instead of being guessed at.
bool parseBoolParam(const std::optional<std::string>& text) {
    if (!text || text->empty()) return false;
    static const char* truthy[] = {"1", "t", "T", "TRUE", "true", "True"};
    static const char* falsy[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (const char* t : truthy)
        if (*text == t) return true;
    for (const char* f : falsy)
        if (*text == f) return false;
    throw badRequest();
}

// Meant for text the client sends; the collection's own rules do not pass through here and may use
// both macros. The search covers the whole text, so a quoted value containing one is refused as
// well.
void refuseRequestMacros(const Caller& caller, const std::string& text) {
    if (caller.isAdmin()) return;
    if (text.find("@collection.") != std::string::npos)
        throw forbidden("Only admins can filter by @collection.");
    if (text.find("@request.") != std::string::npos) throw forbidden("Only admins can filter by @request.");
}

// The brackets keep an OR on either side from escaping the AND: without them, `x OR y` joined with
// a rule would return rows matching x whatever the rule says. Parameters are appended in the order
// their conditions appear in the text.
storage::Sql andSql(storage::Sql a, const std::optional<storage::Sql>& b) {
    if (!b) return a;
    a.text = "(" + a.text + ") AND (" + b->text + ")";
    a.params.insert(a.params.end(), b->params.begin(), b->params.end());
    return a;
}

// Letters, digits, "_" and "-" leave no dot or slash, so such an id cannot name a folder outside
// the collection's own.
bool isValidCustomId(const std::string& id) {
    if (id.size() != 15) return false;
    return std::all_of(id.begin(), id.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

// Record ids become folder names for files, so only ids of the safe form reach the file system.
std::filesystem::path recordFolder(ServerContext& context, const Collection& collection,
                                   const std::string& id) {
    return context.paths().storage() / collection.id / id;
}

void writeFiles(const std::filesystem::path& folder, const std::vector<NewFile>& files) {
    if (files.empty()) return;
    std::filesystem::create_directories(folder);
    for (const auto& f : files) {
        std::ofstream out(folder / f.storedName, std::ios::binary | std::ios::trunc);
        out.write(f.data.data(), static_cast<std::streamsize>(f.data.size()));
        // Flushing first brings buffered write errors, such as a full disk, to light before the
        // check; otherwise they would surface in the destructor, which reports nothing.
        out.flush();
        if (!out) throw std::runtime_error("cannot write uploaded file");
    }
}

// Errors are ignored on purpose of the error_code overload: a file that is already gone must not
// turn a finished write into a failure.
void removeFiles(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    std::error_code ec;
    for (const auto& n : names) std::filesystem::remove(folder / n, ec);
}

// Used to undo an upload, where some of the files may never have been written.
void removeFiles(const std::filesystem::path& folder, const std::vector<NewFile>& files) {
    std::error_code ec;
    for (const auto& f : files) std::filesystem::remove(folder / f.storedName, ec);
}

// The field errors PocketBase answers a unique index violation with, one per column of the index.
nlohmann::json uniqueViolationData(const Collection& collection, const storage::DatabaseError& error) {
    nlohmann::json data = nlohmann::json::object();
    for (const auto& column : error.violatedColumns()) {
        // Columns the collection does not know are left out, so the answer can carry the message
        // with no field errors at all.
        if (!collection.field(column)) continue;
        if (column == "id")
            data["id"] = fieldError("validation_invalid_id", "The model id is invalid or already exists.");
        else if (collection.isAuth() && column == "email")
            data["email"] = fieldError("validation_invalid_email", "The email is invalid or already in use.");
        else if (collection.isAuth() && column == "username")
            data["username"] =
                fieldError("validation_invalid_username", "The username is invalid or already in use.");
        else
            data[column] = fieldError("validation_not_unique", "Value must be unique.");
    }
    return data;
}

// Runs one record write; a unique index violation becomes a 400 with `failureMessage` and the
// fields' errors.
void guardUnique(const Collection& collection, const char* failureMessage,
                 const std::function<void()>& work) {
    // Other database errors are thrown on unchanged, so they are not mistaken for bad input.
    try {
        work();
    } catch (const storage::DatabaseError& e) {
        if (e.isUniqueViolation()) throw badRequest(failureMessage, uniqueViolationData(collection, e));
        throw;
    }
}

}  // namespace

// The rule is resolved first, so a locked collection answers 403 before any parameter is looked
// at. Rows are then written as text straight into one string while the query runs, and the page
// data is put around it at the end.
Response listRecords(ServerContext& context, ApiRequest& request, const Collection& collection) {
    const auto& caller = request.caller;
    const auto rule = ruleCondition(collection, caller, collection.rules.list, RuleInput{context.schema()});

    storage::ListQuery query;
    query.page = std::max(1, parseIntParam(request.queryValue("page"), 1));
    query.perPage = parseIntParam(request.queryValue("perPage"), kDefaultPerPage);
    // Zero and negative sizes mean the default, and large ones are capped rather than refused: 0
    // gives 30 and 1000 gives 500.
    if (query.perPage <= 0) query.perPage = kDefaultPerPage;
    query.perPage = std::min(query.perPage, kMaxPerPage);
    query.skipTotal = parseBoolParam(request.queryValue("skipTotal"));

    const auto filterText = request.queryValue("filter").value_or("");
    const auto sortText = request.queryValue("sort").value_or("");
    refuseRequestMacros(caller, filterText);
    refuseRequestMacros(caller, sortText);
    try {
        const auto ctx = compileContext(collection, caller, RuleInput{context.schema()});
        // Filter and rule go into one condition, so the total counts only rows the caller may see.
        query.where = andSql(filter::compileFilter(filterText, ctx), rule);
        query.orderBy = filter::compileSort(sortText, ctx);
    } catch (const filter::FilterError&) {
        throw badRequest();
    }

    const auto fields = request.queryValue("fields").value_or("");
    std::string items = "[";
    access::RecordWriter writer(collection, caller, fields, items);
    // Has to be set before the query runs, because the writer is called for each row as it
    // arrives.
    writer.showEmailsOf(managedRecords(context, collection, caller));
    const auto total = context.records().list(collection, query, [&](const storage::Statement& row) {
        // The string starts as "[", so anything longer means a record came before and a comma is
        // due.
        if (items.size() > 1) items += ',';
        writer.write(row);
    });
    items += ']';
    nlohmann::ordered_json body;
    body["page"] = query.page;
    body["perPage"] = query.perPage;
    body["totalItems"] = query.skipTotal ? -1 : total;
    // Rounds up: 61 records at 30 a page give (61 + 29) / 30 = 3 pages, and no records give 0.
    // Without a total both counts are -1.
    body["totalPages"] =
        query.skipTotal ? -1 : (total + query.perPage - 1) / static_cast<long long>(query.perPage);
    // Record bodies keep alphabetical keys; the envelope keeps PocketBase's order.
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Drops the closing brace so that the items can be appended as the last key, without parsing
    // the finished record text again; the brace returns at the end.
    text.pop_back();
    text.reserve(text.size() + items.size() + 11);
    text += ",\"items\":";
    text += items;
    text += '}';
    return Response::json(200, std::move(text));
}

Response viewRecord(ServerContext& context, ApiRequest& request, const Collection& collection,
                    const std::string& id) {
    const auto rule =
        ruleCondition(collection, request.caller, collection.rules.view, RuleInput{context.schema()});
    std::string text;
    access::RecordWriter writer(collection, request.caller, request.queryValue("fields").value_or(""), text);
    writer.showEmailsOf(managedRecords(context, collection, request.caller));
    // The rule is part of the lookup, so a record the caller may not see gets the same 404 as one
    // that does not exist.
    const bool found = context.records().find(collection, id, rule ? &*rule : nullptr,
                                              [&](const storage::Statement& row) { writer.write(row); });
    if (!found) throw notFound();
    return Response::json(200, std::move(text));
}

// Staging happens right here, so a bad body or a locked rule throws before anything is queued for
// the database.
Response createRecord(ServerContext& context, ApiRequest& request, const Collection& collection,
                      const RecordsOptions& options) {
    return runLater(context, stageCreate(context, request, collection, options));
}

Response updateRecord(ServerContext& context, ApiRequest& request, const Collection& collection,
                      const std::string& id, const RecordsOptions& options) {
    return runLater(context, stageUpdate(context, request, collection, id, options));
}

Response deleteRecord(ServerContext& context, ApiRequest& request, const Collection& collection,
                      const std::string& id) {
    return runLater(context, stageDelete(context, request, collection, id));
}

// Puts off the write until the response's later function is called. The context is captured by
// reference and must outlive the write.
Response runLater(ServerContext& context, StagedWrite write) {
    // Shared because both the database job and its completion callback need the same staged write,
    // and the latter may run after this function has returned.
    auto staged = std::make_shared<StagedWrite>(std::move(write));
    Response response;
    response.later = [&context, staged](Deliver deliver) {
        context.db().writeAsync([staged](storage::Connection& c) { staged->run(c); }, staged->oneStatement,
                                [staged, deliver = std::move(deliver)](std::exception_ptr error) {
                                    deliver([staged, error]() -> Response {
                                        if (error) {
                                            // Uploaded files are taken back before the error is
                                            // passed on. An attempt ends in either discard or
                                            // finish, never both.
                                            staged->discard();
                                            std::rethrow_exception(error);
                                        }
                                        return staged->finish();
                                    });
                                });
    };
    return response;
}

StagedWrite stageCreate(ServerContext& context, ApiRequest& request, const Collection& collection,
                        const RecordsOptions& options) {
    const auto& caller = request.caller;
    // Asked before the body is parsed, so a caller who is locked out costs no parsing or hashing.
    refuseIfLocked(caller, collection.rules.create);
    const auto submission = parseSubmission(request.http);

    std::string id = auth::newRecordId();
    nlohmann::json errors = nlohmann::json::object();
    // A missing or empty id keeps the generated one; any other value, including a number, must
    // have the custom form or becomes a field error.
    if (auto it = submission.data.find("id");
        it != submission.data.end() && !(it->is_string() && it->get<std::string>().empty())) {
        if (it->is_string() && isValidCustomId(it->get<std::string>()))
            id = it->get<std::string>();
        else
            errors["id"] = fieldError("validation_invalid_id", "The model id is invalid or already exists.");
    }
    auto form = resolveSubmission(collection, submission, nlohmann::json::object(),
                                  {true, caller.isAdmin(), options.passwordHashCost});
    // Merged so that a bad id is reported together with the other field errors instead of in a
    // second round.
    for (auto& [key, value] : errors.items()) form.errors[key] = value;
    if (!form.errors.empty()) throw badRequest(messages::kCreateFailed, form.errors);
    // Must come before the changes are moved into the row below, since it reads them.
    const auto data = requestDataForRules(collection, submission, form.changes);
    const auto rule = ruleCondition(collection, caller, collection.rules.create,
                                    RuleInput{context.schema(), "POST", &data});

    nlohmann::json row = std::move(form.changes);
    const auto now = util::nowRecordDate();
    row["id"] = id;
    row["created"] = now;
    row["updated"] = now;
    if (collection.isAuth() && !row.contains("tokenKey")) row["tokenKey"] = auth::newTokenKey();

    const auto folder = recordFolder(context, collection, id);
    // Written ahead of the transaction, so slow disk work does not hold up other writers; discard
    // removes the files if the insert fails.
    writeFiles(folder, form.newFiles);

    struct State {
        std::optional<nlohmann::json> created;
        std::optional<Response> answer;
    };
    auto state = std::make_shared<State>();
    const auto newFiles = std::make_shared<std::vector<NewFile>>(std::move(form.newFiles));
    StagedWrite write;
    // Runs once: the row is handed on to become the answer.
    write.run = [&collection, state, row = std::move(row), id, rule,
                 generateUsername = form.generateUsername](storage::Connection& c) mutable {
        guardUnique(collection, messages::kCreateFailed, [&] {
            // Chosen inside the write, so no other writer can take the name between the check and
            // the insert.
            if (generateUsername) row["username"] = uniqueUsername(c, collection);
            storage::RecordStore::insert(c, collection, row);
            // The rule is SQL over a stored row, so it can only be tested once the record is
            // inserted; the throw then fails the whole write.
            if (rule && !storage::RecordStore::matches(c, collection, id, *rule))
                throw badRequest(messages::kCreateFailed);
            state->created = storage::RecordStore::insertedRow(c, collection, std::move(row));
            // The fallback reads the row back when insertedRow could not supply it, so later steps
            // can rely on a value being there.
            if (!state->created) state->created = storage::RecordStore::findIn(c, collection, id);
        });
    };
    write.discard = [folder, newFiles] { removeFiles(folder, *newFiles); };
    // The insert is its only change unless a generated username is looked for or a rule may refuse
    // the record once inserted.
    write.oneStatement = !form.generateUsername && !rule;
    write.answer = [&collection, state, caller,
                    fields = request.queryValue("fields").value_or("")]() -> const Response& {
        // Built once and kept, so calling answer and then finish gives the same response; the
        // reference stays valid as long as the shared state lives.
        if (state->answer) return *state->answer;
        std::optional<Caller> owner;
        // Whoever creates an auth record gets it back as its owner would see it, although the
        // request itself was not signed in as that record.
        if (collection.isAuth() && !caller.isAdmin())
            owner = Caller{Caller::Kind::Record, *state->created, &collection};
        std::string text;
        access::RecordWriter writer(collection, owner ? *owner : caller, fields, text);
        writer.write(*state->created);
        return state->answer.emplace(Response::json(200, std::move(text)));
    };
    // The closure copies write.answer, so that has to be assigned first. The event goes out here,
    // not in run, so subscribers never hear of an insert that failed.
    write.finish = [&context, &collection, state, answer = write.answer] {
        context.broker().publish(collection, "create", *state->created);
        return answer();
    };
    return write;
}

StagedWrite stageUpdate(ServerContext& context, ApiRequest& request, const Collection& collection,
                        const std::string& id, const RecordsOptions& options) {
    const auto& caller = request.caller;
    refuseIfLocked(caller, collection.rules.update);
    const auto submission = std::make_shared<Submission>(parseSubmission(request.http));
    const auto folder = recordFolder(context, collection, id);

    struct State {
        FormResult form;
        std::optional<nlohmann::json> updated;
        std::optional<Response> answer;
    };
    auto state = std::make_shared<State>();
    FormOptions formOptions{false, caller.isAdmin(), options.passwordHashCost};
    // bcrypt runs here, outside the write transaction; the old password is checked against the record
    // as read now, and counts inside the transaction only if its hash has not changed meanwhile.
    std::shared_ptr<const PreparedPassword> password;
    // Only a password change pays for this extra read and the hashing. An admin needs no old
    // password, so the stored record is not read for one.
    if (collection.isAuth() && submission->data.contains("password")) {
        std::optional<nlohmann::json> stored;
        if (!caller.isAdmin())
            context.db().read(
                [&](storage::Connection& c) { stored = storage::RecordStore::findIn(c, collection, id); });
        if (auto prepared =
                preparePassword(collection, *submission, stored ? &*stored : nullptr, formOptions))
            password = std::make_shared<const PreparedPassword>(std::move(*prepared));
    }
    StagedWrite write;
    // Read, resolve (modifiers included) and write in one write transaction: concurrent
    // `field+`/`field-` updates never lose each other's change.
    // The rule reads the submitted values as they will be stored (modifiers resolved against the
    // stored row), so it is compiled here, in the transaction, and checked against the stored row.
    write.run = [&context, &collection, state, submission, id, caller, folder, formOptions,
                 password](storage::Connection& c) mutable {
        // Set here rather than above because the pointer must refer to the object this closure
        // keeps alive; it stays null when no password was prepared.
        formOptions.password = password.get();
        guardUnique(collection, messages::kUpdateFailed, [&] {
            auto stored = storage::RecordStore::findIn(c, collection, id);
            if (!stored) throw notFound();
            // Decided on the body as sent, because resolveSubmission needs the answer before the
            // resolved values exist.
            formOptions.manager = managesRecord(c, collection, caller, id,
                                                RuleInput{context.schema(), "PATCH", &submission->data});
            state->form = resolveSubmission(collection, *submission, *stored, formOptions);
            const auto data = requestDataForRules(collection, *submission, state->form.changes);
            const auto rule = ruleCondition(collection, caller, collection.rules.update,
                                            RuleInput{context.schema(), "PATCH", &data});
            // Tested before the field errors are reported, so a caller without access gets a 404
            // and learns nothing about the record from validation messages.
            if (rule && !storage::RecordStore::matches(c, collection, id, *rule)) throw notFound();
            if (!state->form.errors.empty()) throw badRequest(messages::kUpdateFailed, state->form.errors);
            state->form.changes["updated"] = util::nowRecordDate();
            // Left until every check has passed, so a refused update puts no files on disk. If
            // this or the update below throws, discard removes what was written.
            writeFiles(folder, state->form.newFiles);
            storage::RecordStore::update(c, collection, id, state->form.changes);
            state->updated = storage::RecordStore::findIn(c, collection, id);
        });
    };
    // Reads the form when called, not now; if run failed before resolving it, the list is empty
    // and nothing is removed.
    write.discard = [folder, state] { removeFiles(folder, state->form.newFiles); };
    write.answer = [&collection, state, caller,
                    fields = request.queryValue("fields").value_or("")]() -> const Response& {
        if (!state->answer)
            state->answer = jsonResponse(
                access::applyFieldsParam(access::publicRecord(collection, *state->updated, caller), fields));
        return *state->answer;
    };
    write.finish = [&context, &collection, state, folder, answer = write.answer] {
        context.broker().publish(collection, "update", *state->updated);
        // Old files go only after the write has succeeded; deleting them earlier could leave a row
        // that names missing files after a failure.
        removeFiles(folder, state->form.removedFiles);
        return answer();
    };
    return write;
}

StagedWrite stageDelete(ServerContext& context, ApiRequest& request, const Collection& collection,
                        const std::string& id) {
    // A delete carries no submitted values, so its rule can be compiled up front, unlike the one
    // of an update.
    const auto rule = ruleCondition(collection, request.caller, collection.rules.remove,
                                    RuleInput{context.schema(), "DELETE"});
    // The record as it was: who may see the deletion is decided on it after the commit.
    auto removed = std::make_shared<nlohmann::json>();
    StagedWrite write;
    write.run = [&collection, removed, id, rule](storage::Connection& c) {
        const auto stored = storage::RecordStore::findIn(c, collection, id);
        if (!stored) throw notFound();
        // A refused delete looks the same as a missing record.
        if (rule && !storage::RecordStore::matches(c, collection, id, *rule)) throw notFound();
        *removed = *stored;
        // The copy above has to be taken first, since the event still needs the values after the
        // row is gone.
        storage::RecordStore::remove(c, collection, id);
    };
    write.discard = [] {};
    // Holds no data of the record, so one static response can serve every delete.
    write.answer = []() -> const Response& {
        static const Response none = Response::noContent();
        return none;
    };
    write.finish = [&context, &collection, removed, id] {
        context.broker().publish(collection, "delete", *removed);
        // remove_all deletes whole trees, and an empty id would name the folder of the entire
        // collection, so the id's form is checked first. The error code keeps a failed cleanup
        // from turning a completed delete into an error.
        if (isValidCustomId(id)) {
            std::error_code ec;
            std::filesystem::remove_all(recordFolder(context, collection, id), ec);
        }
        return Response::noContent();
    };
    return write;
}

}  // namespace zano::api
