/*
 * Sends one stored file of a record. serveFile checks the three names from the path, confirms that
 * the record lists the file, and then reads it from the storage folder into the response. The
 * file's extension decides the content type, which in turn decides whether a browser may show the
 * file or must save it. Each failed step gives the same notFound(), so the answer does not reveal
 * which one failed.
 */
#include "api/files_api.h"

#include "api/api_error.h"
#include "api/file_names.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zano::api {

namespace {

std::string contentTypeFor(const std::string& name) {
    // Takes the text from the last dot on: "a.b.PNG" gives ".png" after lowering. A name without a
    // dot gives an empty extension and ends as application/octet-stream.
    std::string ext = name.substr(name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> types[] = {
        {".png", "image/png"},     {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},     {".webp", "image/webp"},       {".bmp", "image/bmp"},
        {".svg", "image/svg+xml"}, {".pdf", "application/pdf"},   {".txt", "text/plain"},
        {".csv", "text/csv"},      {".json", "application/json"},
    };
    for (const auto& [e, t] : types)
        if (ext == e) return t;
    return "application/octet-stream";
}

// SVG is left out because it can carry scripts that would run if a browser opened it as a page.
bool isInline(const std::string& contentType) {
    return contentType.rfind("image/", 0) == 0 && contentType != "image/svg+xml";
}

// The id becomes a folder name, so neither dots nor slashes are let through, which keeps the path
// inside the collection's folder.
bool isSafeRecordId(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

bool recordHasFile(const storage::Collection& collection, const nlohmann::json& row,
                   const std::string& name) {
    for (const auto& field : collection.fields) {
        if (field.type != storage::FieldType::File) continue;
        // A file field may hold one name or a list of names. An absent field is read as null,
        // which matches no name.
        const auto& value = row.contains(field.name) ? row.at(field.name) : nlohmann::json();
        if (value == name) return true;
        if (value.is_array() && std::find(value.begin(), value.end(), name) != value.end()) return true;
    }
    return false;
}

}  // namespace

Response serveFile(ServerContext& context, ApiRequest& request, const std::string& collectionName,
                   const std::string& recordId, const std::string& fileName) {
    const auto* collection = context.schema().find(collectionName);
    // Has to come before the path is built, since the record id and file name are used in it as
    // they are.
    if (!collection || !isSafeRecordId(recordId) || !isSafeFileName(fileName)) throw notFound();
    const auto row = context.records().find(*collection, recordId);
    // Being on disk is not enough: a file the record no longer lists is not served.
    if (!row || !recordHasFile(*collection, *row, fileName)) throw notFound();

    std::ifstream in(context.paths().storage() / collection->id / recordId / fileName, std::ios::binary);
    if (!in) throw notFound();
    std::stringstream data;
    data << in.rdbuf();

    Response response;
    response.contentType = contentTypeFor(fileName);
    response.body = data.str();
    const auto download = request.queryValue("download").value_or("");
    // ?download=1 forces saving, while "0", "false" or no value leaves it to the type: photo.png
    // is shown, report.pdf is saved.
    const bool attachment =
        (!download.empty() && download != "0" && download != "false") || !isInline(response.contentType);
    response.headers.emplace_back("Content-Disposition", std::string(attachment ? "attachment" : "inline") +
                                                             "; filename=\"" + fileName + "\"");
    // Thirty days, plus one day in which a stale copy may be used while it is refreshed. The
    // random part storedFileName puts in names lets new content arrive under a new name.
    response.headers.emplace_back("Cache-Control", "max-age=2592000, stale-while-revalidate=86400");
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'none'; media-src 'self'; style-src 'unsafe-inline'; sandbox");
    // Keeps browsers from guessing another type than the one declared, which the inline decision
    // depends on.
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
}

}  // namespace zano::api
