/*
 * Checks how errors become text for people and how values are put into filter expressions. JSON
 * snippets are parsed into values or server answers, wrapped in a BackendError where needed, and
 * passed to the static helpers of PocketBaseService or to errorText(). The table tests pair an
 * input with the exact text expected, while textForms() compares the short wording for a screen
 * with the detailed form kept for diagnosis. No server is contacted: the URLs are just text inside
 * the error objects.
 */
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/services/pocketbase_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <stdexcept>

// Lets QVariant carry an exception_ptr, which the data column in formatsOtherErrors_data() and its
// QFETCH need.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

QJsonValue json(const char* text) {
    // QJsonDocument takes an object or an array at the top level, so the text is wrapped in a list
    // to allow bare values: "400" is parsed as "[400]" and its first element returned.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return document.array().first();
}

QJsonObject jsonObject(const char* text) {
    // Text that is not a JSON object gives an empty object rather than an error, so a typing
    // mistake in a fixture shows up as a failed comparison.
    return QJsonDocument::fromJson(text).object();
}

}  // namespace

// Qt Test fills a table from each slot ending in _data and runs the slot of the same name once per
// row. QFETCH finds a column by name and type, so both must agree with addColumn().
class BackendErrorsTest : public QObject {
    Q_OBJECT

private slots:
    void flattensValues_data();
    void flattensValues();
    void formatsBackendErrors_data();
    void formatsBackendErrors();
    void formatsOtherErrors_data();
    void formatsOtherErrors();
    void textForms();
    void handleErrorPrefixesFormattedMessage();
    void escapesFilterValues_data();
    void escapesFilterValues();
    void buildsFilterConditions();
};

// The value column holds JSON source, so a text value carries its own quotes inside the raw
// string.
void BackendErrorsTest::flattensValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << R"("plain")"
                          << "plain";
    QTest::newRow("null") << "null"
                          << "";
    // A whole number is written without a decimal part, although JSON numbers are read as doubles.
    QTest::newRow("whole number") << "400"
                                  << "400";
    QTest::newRow("decimal") << "1.5"
                             << "1.5";
    QTest::newRow("bool") << "false"
                          << "false";
    // List elements are joined with "; ", the same separator as between map entries.
    QTest::newRow("list") << R"(["a", "b"])"
                          << "a; b";
    QTest::newRow("empty map") << "{}"
                               << "";
    // QJsonObject keeps its keys sorted, so "a" comes first although the source names "b" first.
    QTest::newRow("map in key order") << R"({"b": 2, "a": 1})"
                                      << "a: 1; b: 2";
    // Flattening is recursive: the inner map gives "code: x; message: y", and the outer one puts
    // "email: " before it.
    QTest::newRow("validation error") << R"({"email": {"code": "x", "message": "y"}})"
                                      << "email: code: x; message: y";
    QTest::newRow("map of list") << R"({"name": ["a", "b"]})"
                                 << "name: a; b";
    // A null becomes empty text but keeps its place. The list gives "" and "c", joined as "; c",
    // so the map yields "a: " and "b: ; c".
    QTest::newRow("null inside") << R"({"a": null, "b": [null, "c"]})"
                                 << "a: ; b: ; c";
    QTest::newRow("two fields")
        << R"({"email": {"code": "validation_required", "message": "Missing required value."},
               "password": {"code": "validation_length_out_of_range", "message": "Too short."}})"
        << "email: code: validation_required; message: Missing required value.; "
           "password: code: validation_length_out_of_range; message: Too short.";
}

void BackendErrorsTest::flattensValues() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(PocketBaseService::_flattenErrorValue(json(value.toUtf8().constData())), expected);
}

void BackendErrorsTest::formatsBackendErrors_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("expected");

    // A usable message wins, and the field errors under data are left out.
    QTest::newRow("message and data: the message alone")
        << R"({"code": 400, "message": "Failed to create record.", "data": {"name": {"code": "x", "message": "y"}}})"
        << "Failed to create record.";
    QTest::newRow("no message: the data flattened") << R"({"code": 400, "data": {"name": ["a", "b"]}})"
                                                    << "name: a; b";
    // A null message counts as missing, so the data is used.
    QTest::newRow("null message: the data flattened") << R"({"message": null, "data": {"a": "b"}})"
                                                      << "a: b";
    // A message need not be text; a map goes through the same flattening as data.
    QTest::newRow("message that is a map") << R"({"message": {"k": "v"}})"
                                           << "k: v";
    // An empty data map gives empty text, unlike the wholly empty response in
    // formatsOtherErrors_data(), which falls back to the text form.
    QTest::newRow("empty data map") << R"({"data": {}})"
                                    << "";
}

void BackendErrorsTest::formatsBackendErrors() {
    QFETCH(QString, response);
    QFETCH(QString, expected);
    const BackendError error(QStringLiteral("http://x/api"), 400, jsonObject(response.toUtf8().constData()));
    QCOMPARE(PocketBaseService::_formatErrorMessage(error), expected);
    // The same error as an exception_ptr must give the same text, so callers may pass on whichever
    // form they caught.
    QCOMPARE(PocketBaseService::_formatErrorMessage(std::make_exception_ptr(error)), expected);
}

void BackendErrorsTest::formatsOtherErrors_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("expected");

    // Status 0 and an empty response stand for a request that got no answer.
    const BackendError transport(QStringLiteral("http://127.0.0.1:1/api/health"), 0, {}, false,
                                 QStringLiteral("Connection refused"));
    QTest::newRow("backend error without message or data: its text form")
        << std::make_exception_ptr(transport) << transport.toString();
    QTest::newRow("application error: the message")
        << std::make_exception_ptr(AppException(QStringLiteral("Invalid business code")))
        << "Invalid business code";
    QTest::newRow("other exception: its text")
        << std::make_exception_ptr(std::runtime_error("disk full")) << "disk full";
    // The blanks after the prefix go with it: "Exception:   spaced" leaves "spaced".
    QTest::newRow("leading Exception: and blanks removed")
        << std::make_exception_ptr(std::runtime_error("Exception:   spaced")) << "spaced";
    QTest::newRow("Exception: only at the start")
        << std::make_exception_ptr(std::runtime_error("Bad Exception: kept")) << "Bad Exception: kept";
    // A thrown int has no text of its own, so the fixed wording is expected.
    QTest::newRow("not a standard exception") << std::make_exception_ptr(42) << "Unknown error";
}

void BackendErrorsTest::formatsOtherErrors() {
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, expected);
    QCOMPARE(PocketBaseService::_formatErrorMessage(error), expected);
}

// Compares the forms of an error. toString() and errorText() give the words for a screen; for a
// BackendError, what() gives the technical detail() instead.
void BackendErrorsTest::textForms() {
    const AppException app(QStringLiteral("Not enough stock"));
    QCOMPARE(app.toString(), QStringLiteral("Not enough stock"));
    QCOMPARE(errorText(app), QStringLiteral("Not enough stock"));
    QCOMPARE(QString::fromUtf8(app.what()), app.toString());

    // What a screen shows of the server's refusals: words, never the request or the answer's map.
    const QList<std::pair<int, QString>> refusals{
        {400,
         "Failed to create record. Cost price: Must be 0 or more. Email: Must be a valid email address."},
        {401, "The server did not accept the sign-in. Sign in again."},
        {403,
         "Not allowed. Failed to create record. Cost price: Must be 0 or more. Email: Must be a valid email "
         "address."},
        {404, "The server does not have this record; it may have been deleted."},
        {429, "The server is busy. Try again in a moment."},
        {500,
         "The server could not finish the request (error 500). Failed to create record. Cost price: Must be "
         "0 "
         "or more. Email: Must be a valid email address. Try again; if it keeps happening, tell whoever "
         "looks "
         "after the server."}};
    // Both fields have a code and a message, but only the messages reach the screen, each after a
    // readable field name: "cost_price" turns into "Cost price". The codes "x" and "y" must not
    // appear.
    const QJsonObject response = jsonObject(
        R"({"code":400,"message":"Failed to create record.","data":{"cost_price":{"code":"x","message":"Must be 0 or more."},
            "email":{"code":"y","message":"Must be a valid email address."}}})");
    // One answer is tried with each status, so the differences in wording come from the status
    // alone. For 401, 404 and 429 the server's own text is replaced; for 400, 403 and 500 it is
    // included.
    for (const auto& [status, words] : refusals) {
        const BackendError refused(QStringLiteral("http://h/api/x"), status, response);
        QCOMPARE(refused.toString(), words);
        // errorText() has to find the BackendError inside the exception_ptr; using what() would
        // show the request details.
        QCOMPARE(errorText(std::make_exception_ptr(refused)), words);
        QVERIFY(!refused.toString().contains("ClientException"));
    }
    // With nothing in the response to quote, a 400 falls back to a general sentence.
    QCOMPARE(BackendError(QStringLiteral("http://h/api/x"), 400, {}).toString(),
             QStringLiteral("The server refused the request."));

    const BackendError answered(QStringLiteral("http://h/api/x"), 404,
                                jsonObject(R"({"code":404,"message":"Nope.","data":{}})"));
    // The detailed form keeps the URL, status and whole response. The response keys appear sorted,
    // so "data" stands before "message".
    QCOMPARE(answered.detail(),
             QStringLiteral("ClientException: {url: http://h/api/x, isAbort: false, statusCode: "
                            "404, response: {code: 404, data: {}, message: Nope.}, "
                            "originalError: null}"));
    QCOMPARE(QString::fromUtf8(answered.what()), answered.detail());

    // Without an answer there is nothing of the server's to show: the text says what happened.
    const BackendError aborted =
        BackendError::noAnswer(QStringLiteral("http://h/api/y"), QStringLiteral("the request was cancelled"),
                               QStringLiteral("Operation canceled"), true);
    // The text names just the host from the URL, "h", and the reason given as the second argument.
    // The third argument, "Operation canceled", is not shown.
    QCOMPARE(aborted.toString(),
             QStringLiteral("Cannot reach the server at h: the request was cancelled. Check the connection "
                            "and try again."));
    QVERIFY(aborted.isAbort());
    QCOMPARE(PocketBaseService::_formatErrorMessage(aborted), aborted.toString());
    QCOMPARE(errorText(std::runtime_error("plain")), QStringLiteral("plain"));
}

void BackendErrorsTest::handleErrorPrefixesFormattedMessage() {
    const BackendError error(QStringLiteral("http://h"), 403,
                             jsonObject(R"({"message":"Only admins can perform this action."})"));
    // _handleError() is expected to throw. QFAIL is reached when it returns normally, and an
    // exception of another type escapes the catch and fails the test too.
    try {
        PocketBaseService::_handleError(error);
        QFAIL("_handleError returned");
    } catch (const AppException& raised) {
        QCOMPARE(raised.message(),
                 QStringLiteral("Failed to fetch items: Only admins can perform this action."));
    }
}

void BackendErrorsTest::escapesFilterValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Main Store"
                           << "Main Store";
    QTest::newRow("double quote") << R"(A"B)"
                                  << R"(A\"B)";
    // A lone backslash has to be doubled, or it would escape the quote that closes the filter
    // string.
    QTest::newRow("single backslash") << R"(\)"
                                      << R"(\\)";
    // The order of escaping matters. Backslashes first, then quotes, turns the two characters into
    // four; the other way round, the backslash added for the quote would be doubled as well and
    // the quote would be left bare.
    QTest::newRow("backslash before quote") << R"(\")"
                                            << R"(\\\")";
    // Both quotes are escaped, so the whole text remains one string value and "||" is not read as
    // an operator.
    QTest::newRow("attempt to close the string") << R"(x" || id != ")"
                                                 << R"(x\" || id != \")";
    // Filter values stand in double quotes, so a single quote needs no escape.
    QTest::newRow("single quote untouched") << "O'Brien"
                                            << "O'Brien";
    QTest::newRow("empty") << ""
                           << "";
}

void BackendErrorsTest::escapesFilterValues() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PocketBaseService::_escapeFilterValue(text), expected);
}

void BackendErrorsTest::buildsFilterConditions() {
    QCOMPARE(PocketBaseService::filterEquals(QStringLiteral("business_id"), QStringLiteral("abc123")),
             QStringLiteral("business_id = \"abc123\""));
    // The value is escaped before it is quoted: a"b becomes a\"b inside the outer quotes. The
    // operator goes in as given.
    QCOMPARE(PocketBaseService::filterCondition(QStringLiteral("name"), QStringLiteral(">="),
                                                QStringLiteral("a\"b")),
             QStringLiteral("name >= \"a\\\"b\""));
}

QTEST_GUILESS_MAIN(BackendErrorsTest)
#include "backend_errors_test.moc"
