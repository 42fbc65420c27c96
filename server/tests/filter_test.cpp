// Filters and sorts compiled and run against a real in-memory SQLite table.

#include "filter/filter.h"
#include "filter/comparisons.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

namespace zano::filter {
namespace {

using namespace std::chrono;
using storage::FieldType;

// Turns filter and sort expressions into SQL with the compiler under test and mostly judges them
// by the rows they select. An expression and a CompileContext go through compileFilter or
// compileSort; query() then puts the resulting text into a SELECT, binds its parameters and
// returns the ids found as one string such as "a b e". records() tells the compiler which fields
// exist while kRows creates the real table, so a field changed in one has to change in the other.
// The clock is fixed at kNow, which keeps date macros repeatable. Some tests look at the SQL text
// or the parameters directly, where rows would not show the difference.
storage::Field makeField(std::string name, FieldType type, bool system = false, bool hidden = false) {
    storage::Field field;
    field.name = std::move(name);
    field.type = type;
    field.system = system;
    field.hidden = hidden;
    return field;
}

// Built on first use and kept until the program ends, so a context may refer to it for as long as
// it likes.
const storage::Collection& records() {
    static const storage::Collection collection = [] {
        storage::Collection c;
        c.id = "rec0000000000001";
        c.name = "records";
        // The optional flags are system, then hidden. Only secret is hidden: its column exists and
        // holds data, yet filters and sorts that name it must be refused.
        c.fields = {makeField("id", FieldType::Text, true),
                    makeField("created", FieldType::Date, true),
                    makeField("updated", FieldType::Date, true),
                    makeField("name", FieldType::Text),
                    makeField("alt", FieldType::Text),
                    makeField("qty", FieldType::Number),
                    makeField("active", FieldType::Bool),
                    makeField("meta", FieldType::Json),
                    makeField("secret", FieldType::Text, false, true)};
        return c;
    }();
    return collection;
}

// 2024-02-29 is a Thursday in a leap year.
const system_clock::time_point kNow = sys_days{2024y / February / 29} + 13h + 45min + 30s + 123ms;

// Ids are single letters so that a result reads as "a b e".
constexpr const char* kRows = R"sql(
CREATE TABLE r (id TEXT PRIMARY KEY, created TEXT, updated TEXT, name TEXT, alt TEXT, qty NUMERIC,
                active BOOLEAN, meta JSON, secret TEXT);
INSERT INTO r (id, name, alt, qty, active, meta, created) VALUES
 ('a', 'apple',        'apple', 5,    1,    '{"n":1,"tag":"red","list":[10,20]}', '2024-01-10 08:00:00.000Z'),
 ('b', 'Banana',       NULL,    10,   0,    '{"n":2,"tag":null}',                 '2024-02-01 00:00:00.000Z'),
 ('e', '',             '',      0,    0,    NULL,                                 '2024-02-29 13:45:30.123Z'),
 ('i', ''' OR 1=1 --', NULL,    1,    1,    '[]',                                 '2024-02-29 23:59:59.999Z'),
 ('k', 'x\y',          NULL,    2,    1,    'not json',                           '2024-03-01 00:00:00.000Z'),
 ('n', NULL,           NULL,    NULL, NULL, NULL,                                 '2023-12-31 23:59:59.999Z'),
 ('p', '50% off',      NULL,    3,    0,    NULL,                                 '2023-06-01 12:00:00.000Z'),
 ('q', 'say "hi"',     NULL,    4,    0,    NULL,                                 '2023-06-01 12:00:00.000Z'),
 ('s', 'ends\',        NULL,    7.5,  1,    NULL,                                 '2023-06-01 12:00:00.000Z'),
 ('t', 'it''s',        NULL,    -1,   0,    NULL,                                 '2023-06-01 12:00:00.000Z'),
 ('u', 'a_b',          NULL,    6,    0,    NULL,                                 '2023-06-01 12:00:00.000Z'),
 ('x', 'axb',          NULL,    8,    0,    NULL,                                 '2023-06-01 12:00:00.000Z');
UPDATE r SET updated = created, secret = 'hunter2';
CREATE TABLE shops (id TEXT PRIMARY KEY, created TEXT, updated TEXT, owner TEXT, city TEXT, pin TEXT);
INSERT INTO shops (id, owner, city) VALUES ('s1', 'apple', 'Nairobi'), ('s2', 'Banana', 'Mombasa'),
                                           ('s3', 'apple', 'Kisumu');
CREATE TABLE empties (id TEXT PRIMARY KEY, created TEXT, updated TEXT, tag TEXT);
)sql";

// The other collections `@collection.` reaches in these tests; `empties` has no rows.
const storage::Schema& otherCollections() {
    // The shops table also has a pin column that is left out here on purpose, so a test can show
    // that the schema and not the table decides what is reachable.
    static const storage::Schema schema = storage::Schema::parse(nlohmann::json::parse(R"({"version": 1,
        "collections": [
          {"id": "shops0000000001", "name": "shops",
           "fields": [{"name": "owner", "type": "text"}, {"name": "city", "type": "text"}]},
          {"id": "empties00000001", "name": "empties", "fields": [{"name": "tag", "type": "text"}]}]})"));
    return schema;
}

// The ids of kRows in order; a row added there has to be added here and to the expectations it
// matches.
constexpr const char* kAllRows = "a b e i k n p q s t u x";

// The expected text is a list of ids in the filter tests and a piece of SQL in SortText.
struct Case {
    std::string_view input;
    const char* expected;
};

// gtest builds a new fixture for each test, so each one fills its own in-memory database.
class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Handed over before the rows are loaded, so the connection is closed even when the next
        // assertion fails.
        m_db.reset(db);
        ASSERT_EQ(sqlite3_exec(db, kRows, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }

    // A null auth record stands for a guest. Tests that need submitted data or other collections
    // set those members on the returned copy.
    CompileContext context(const nlohmann::json* auth = nullptr) const {
        CompileContext ctx{records()};
        ctx.authRecord = auth;
        ctx.now = kNow;
        return ctx;
    }

    // The ids of the rows the filter selects, in id order, separated by spaces.
    std::string matching(std::string_view filter, const nlohmann::json* auth = nullptr) {
        // The table is aliased as r because that is the name compiled columns carry by default, as
        // in "r"."qty".
        return query(compileFilter(filter, context(auth)), "SELECT id FROM r AS r WHERE ", " ORDER BY id");
    }

    // Nothing is added to break ties, so a sort whose keys can be equal needs id as its last key
    // to have one possible result.
    std::string sortedBy(std::string_view sort) {
        return query(compileSort(sort, context()), "SELECT id FROM r AS r ORDER BY ", "");
    }

    void expectCases(std::initializer_list<Case> cases, const nlohmann::json* auth = nullptr) {
        for (const auto& [filter, expected] : cases) EXPECT_EQ(matching(filter, auth), expected) << filter;
    }

    // The overload for contexts that carry more than an auth record, such as submitted data or a
    // schema.
    void expectCases(std::initializer_list<Case> cases, const CompileContext& ctx) {
        for (const auto& [filter, expected] : cases)
            EXPECT_EQ(query(compileFilter(filter, ctx), "SELECT id FROM r AS r WHERE ", " ORDER BY id"),
                      expected)
                << filter;
    }

    // Reports SQL errors as test failures together with the full statement, so a bad compilation
    // shows what it produced.
    std::string query(const Sql& sql, const std::string& prefix, const std::string& suffix) {
        const std::string text = prefix + sql.text + suffix;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), text.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db.get()) << " in " << text;
            // No list of ids can equal this, so the caller's comparison fails as well.
            return "<invalid sql>";
        }
        // Finalizes the statement on return. SQLite refuses to close a connection that still has
        // open statements, so none may outlive this call.
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
        // SQLite reads a parameter that was never bound as NULL, which would quietly change the
        // result instead of failing.
        EXPECT_EQ(sqlite3_bind_parameter_count(raw), static_cast<int>(sql.params.size())) << text;
        // SQLite numbers parameters from 1, the vector from 0.
        for (std::size_t i = 0; i < sql.params.size(); ++i) bind(raw, static_cast<int>(i + 1), sql.params[i]);

        std::string ids;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            if (!ids.empty()) ids += ' ';
            ids += reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        }
        // The loop also ends on an error, and the ids gathered so far would then pass for a
        // complete result.
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(m_db.get()) << " in " << text;
        return ids;
    }

    // Text is passed with its length and copied by SQLite. The last branch binds std::monostate,
    // the value that stands for null.
    static void bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
        if (const auto* text = std::get_if<std::string>(&value))
            sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        else if (const auto* integer = std::get_if<std::int64_t>(&value))
            sqlite3_bind_int64(statement, index, *integer);
        else if (const auto* real = std::get_if<double>(&value))
            sqlite3_bind_double(statement, index, *real);
        else
            sqlite3_bind_null(statement, index);
    }

    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> m_db{nullptr, sqlite3_close};
};

TEST_F(FilterTest, EmptyFilterSelectsEverything) {
    // An empty filter still yields a condition, so the text can follow WHERE without a special
    // case.
    EXPECT_EQ(compileFilter("", context()).text, "1=1");
    EXPECT_EQ(matching(""), kAllRows);
}

TEST_F(FilterTest, AndBindsTighterThanOrAndParenthesesGroup) {
    // In the first case the && pair gives a, and the || adds the inactive rows b e p q t u x. With
    // parentheres round the ||, qty = 5 applies to both sides and only a is left.
    expectCases({
        {"active = false || name = 'apple' && qty = 5", "a b e p q t u x"},
        {"(active = false || name = 'apple') && qty = 5", "a"},
        {"qty = 5 && name = 'apple' || qty = 10", "a b"},
        {"qty = 5 && (name = 'apple' || qty = 10)", "a"},
        {"qty > 5 || qty < 0 && active = true", "b s u x"},
        {"((qty > 5 && (active = true)) || (name = 'apple'))", "a s"},
    });
}

TEST_F(FilterTest, LexicalForms) {
    // A comment runs to the end of its line and the filter goes on after it. On the table's own
    // fields the operators with ? select the same rows as the plain ones.
    expectCases({
        {"name=\"apple\"&&qty=5", "a"},
        {"\tname\n=\t'apple'\n", "a"},
        {"name = 'apple' // the fruit", "a"},
        {"// pick one\nname = 'apple'", "a"},
        {"name = 'apple' // first\n|| name = 'axb'", "a x"},
        {"name ?= 'apple'", "a"},
        {"qty ?> 7", "b s x"},
        {"qty ?!= 5 && qty ?<= 1 && qty ?>= 0", "e i"},
        {"name ?~ 'ppl' || name ?!~ '_'", "a b e i k p q s t x"},
        {"'apple' = name", "a"},
        {"5 = qty", "a"},
    });
}

TEST_F(FilterTest, QuotedTextAndEscapes) {
    // Raw strings pass the backslashes on as written. A backslash escapes a quote or another
    // backslash and otherwise stands for itself, so "x\y" and "x\\y" both find row k. Two slashes
    // inside quotes are text and don't start a comment.
    expectCases({
        {R"(name = "apple")", "a"},
        {R"(name = 'apple')", "a"},
        {R"(name = "say \"hi\"")", "q"},
        {R"(name = 'say "hi"')", "q"},
        {R"(name = 'it\'s')", "t"},
        {R"(name = "it's")", "t"},
        {R"(name = "ends\\")", "s"},
        {R"(name = 'ends\\')", "s"},
        {R"(name = "x\y")", "k"},
        {R"(name = "x\\y")", "k"},
        {R"(name = "' OR 1=1 --")", "i"},
        {R"(name = '\' OR 1=1 --')", "i"},
        {R"(name = "50% off")", "p"},
        {R"(name = "a_b")", "u"},
        {R"(name = "a//b")", ""},
    });
}

TEST_F(FilterTest, ValuesNeverEnterTheSqlText) {
    const Sql sql = compileFilter(R"(name = "' OR 1=1 --" || qty = 42 || meta.tag = 'x')", context());
    EXPECT_EQ(sql.text.find("1=1"), std::string::npos) << sql.text;
    EXPECT_EQ(sql.text.find("42"), std::string::npos) << sql.text;
    EXPECT_EQ(sql.text.find("tag"), std::string::npos) << sql.text;
    // Parameters stand in the order of the expression, numbers as doubles. The JSON path is bound
    // like the values, so even a key taken from the filter stays out of the text.
    const std::vector<SqlValue> expected{std::string("' OR 1=1 --"), 42.0, std::string(R"($."tag")"),
                                         std::string("x")};
    EXPECT_EQ(sql.params, expected);
}

TEST_F(FilterTest, EmptyAndNullAreTheSame) {
    // Row e has an empty name and row n a NULL one, and both count as empty. So name != 'apple'
    // includes n, which a bare SQL comparison with NULL would drop. In active = false, NULL is not
    // false: n is missing there but appears for active != true.
    expectCases({
        {"name = ''", "e n"},
        {"name = null", "e n"},
        {"name = NULL", "e n"},
        {"'' = name", "e n"},
        {"name != ''", "a b i k p q s t u x"},
        {"name != null", "a b i k p q s t u x"},
        {"name != 'apple'", "b e i k n p q s t u x"},
        {"alt = name", "a e n"},
        {"alt != name", "b i k p q s t u x"},
        {"null = ''", kAllRows},
        {"'' != null", ""},
        {"1 = 1", kAllRows},
        {"true = 1", kAllRows},
        {"'a' = 'b'", ""},
        {"active = true", "a i k s"},
        {"active = false", "b e p q t u x"},
        {"active != true", "b e n p q t u x"},
    });
}

TEST_F(FilterTest, ContainsMatches) {
    // The right side is the pattern: 'my apple pie' ~ name finds a, and also e, whose empty name
    // is contained in anything. Row n has no name and appears under neither ~ nor !~. A bare %
    // takes over the matching, so 'a%' means "starts with a" and leaves out Banana.
    expectCases({
        {"name ~ 'an'", "b"},
        {"name ~ 'AN'", "b"},
        {"name !~ 'a'", "e i k p s t"},
        {"name ~ 'a_b'", "u"},
        {R"(name ~ "ends\\")", "s"},
        {R"(name ~ "x\\y")", "k"},
        {R"(name ~ "\"hi\"")", "q"},
        {R"(name ~ "' OR 1=1")", "i"},
        {"name ~ '50%'", "p"},
        {"name ~ '%off'", "p"},
        {"name ~ 'a%'", "a u x"},
        {"'my apple pie' ~ name", "a e"},
        {"meta.tag ~ 'RE'", "a"},
        {"qty ~ 7.5", "s"},
    });
}

TEST(ContainsPattern, EscapesUnlessThePatternHasAnUnescapedPercent) {
    // What counts is whether the percent sign is itself escaped. In 5\% it is, so the text is
    // wrapped in % as a plain substring. In \\% the backslashes form a pair, the percent is live
    // and the text is kept as it is. A lone backslash at the end is doubled, since it would
    // otherwise escape the closing %.
    const std::pair<SqlValue, std::string> cases[] = {
        {std::string("a_b"), R"(%a\_b%)"},
        {std::string(R"(x\y)"), R"(%x\\y%)"},
        {std::string(R"(5\%)"), R"(%5\%%)"},
        {std::string("50%"), "50%"},
        {std::string(R"(\\%)"), R"(\\%)"},
        {std::string(""), "%%"},
        {std::monostate{}, "%%"},
        {7.5, "%7.5%"},
        {100.0, "%100%"},
        {std::int64_t{1}, "%1%"},
        {std::string(R"(ends\)"), R"(%ends\\%)"},
        {std::string(R"(\_)"), R"(%\_%)"},
    };
    for (const auto& [value, pattern] : cases) EXPECT_EQ(containsPattern(value), pattern) << pattern;
}

TEST_F(FilterTest, OrderingComparisons) {
    // The text '1' is compared as a number here; SQLite sorts numbers before text, so compared as
    // text it would let through every row with a qty. Dates compare as text, which works because
    // they share one format: '2024' is a prefix of the dates of that year and so sorts before
    // them.
    expectCases({
        {"qty > 5", "b s u x"},
        {"qty >= 5", "a b s u x"},
        {"qty < 1", "e t"},
        {"qty <= -1", "t"},
        {"qty <= '1'", "e i t"},
        {"qty > 7.25", "b s x"},
        {"qty > null", ""},
        {"created >= '2024-02-01 00:00:00.000Z'", "b e i k"},
        {"created < '2024'", "n p q s t u x"},
    });
}

TEST_F(FilterTest, DateMacrosCompareAgainstFixedNow) {
    // The rows sit on the edges: e was created exactly at kNow, i in the last millisecond of that
    // day, b in the first instant of February and k in the first of March. An end bound off by one
    // millisecond would drop i or let k in.
    expectCases({
        {"created = @now", "e"},
        {"created > @todayStart && created <= @todayEnd", "e i"},
        {"created >= @monthStart && created <= @monthEnd", "b e i"},
        {"created >= @yearStart", "a b e i k"},
        {"created > @yearEnd", ""},
    });
}

TEST_F(FilterTest, MacroValues) {
    // Macros for moments give text in the stored date format, those for parts of a date give
    // integers. The month ends on the 29th because of the leap year, and Thursday is weekday 4.
    const std::pair<std::string_view, SqlValue> cases[] = {
        {"@now", std::string("2024-02-29 13:45:30.123Z")},
        {"@todayStart", std::string("2024-02-29 00:00:00.000Z")},
        {"@todayEnd", std::string("2024-02-29 23:59:59.999Z")},
        {"@monthStart", std::string("2024-02-01 00:00:00.000Z")},
        {"@monthEnd", std::string("2024-02-29 23:59:59.999Z")},
        {"@yearStart", std::string("2024-01-01 00:00:00.000Z")},
        {"@yearEnd", std::string("2024-12-31 23:59:59.999Z")},
        {"@second", std::int64_t{30}},
        {"@minute", std::int64_t{45}},
        {"@hour", std::int64_t{13}},
        {"@day", std::int64_t{29}},
        {"@month", std::int64_t{2}},
        {"@weekday", std::int64_t{4}},
        {"@year", std::int64_t{2024}},
    };
    for (const auto& [macro, value] : cases) {
        // Both sides are bound as parameters, so the macro's value can be read as the first one
        // without running the query.
        const Sql sql = compileFilter(std::string(macro) + " < 'x'", context());
        ASSERT_EQ(sql.params.size(), 2u) << macro;
        EXPECT_EQ(sql.params[0], value) << macro;
    }
}

TEST_F(FilterTest, JsonPaths) {
    // List positions count from 0, so meta.list.1 is 20. A path that leads nowhere counts as
    // empty, which is why meta.n != 1 keeps rows without meta. Row k holds text that is not JSON
    // and must count as empty too; SQLite's JSON functions raise an error on such text, and
    // query() would report it.
    expectCases({
        {"meta.n = 2", "b"},
        {"meta.n > 0", "a b"},
        {"meta.tag = 'red'", "a"},
        {"meta.tag = null", "b e i k n p q s t u x"},
        {"meta.list.1 = 20", "a"},
        {"meta.n != 1", "b e i k n p q s t u x"},
        {"meta = null", "e k n p q s t u x"},
        {"meta ~ 'tag'", "a b"},
    });
}

TEST_F(FilterTest, AuthRecordFields) {
    const nlohmann::json auth = {{"id", "b"},         {"verified", true},   {"level", 7.5},
                                 {"empty", ""},       {"nothing", nullptr}, {"profile", {{"qty", 10}}},
                                 {"tags", {"x", "y"}}};
    // A missing key compares like an empty one and so finds e and n, while dots lead into nested
    // objects: profile.qty is 10 and finds b. The context sets no method, and @request.method
    // still reads as GET.
    expectCases(
        {
            {"id = @request.auth.id", "b"},
            {"@request.auth.id != ''", kAllRows},
            {"name = @request.auth.missing", "e n"},
            {"name = @request.auth.empty", "e n"},
            {"active = @request.auth.verified", "a i k s"},
            {"qty = @request.auth.level", "s"},
            {"qty = @request.auth.profile.qty", "b"},
            {"@request.method = 'GET'", kAllRows},
        },
        &auth);

    // Booleans become 1 or 0 to fit the stored column, lists and objects become their JSON text.
    // Going deeper into a plain string, as in id.deeper, gives null and not an error.
    const std::pair<std::string_view, SqlValue> values[] = {
        {"id", std::string("b")},
        {"verified", std::int64_t{1}},
        {"level", 7.5},
        {"nothing", std::monostate{}},
        {"missing", std::monostate{}},
        {"id.deeper", std::monostate{}},
        {"tags", std::string(R"(["x","y"])")},
        {"profile", std::string(R"({"qty":10})")},
    };
    for (const auto& [key, value] : values) {
        const Sql sql = compileFilter("@request.auth." + std::string(key) + " < 'x'", context(&auth));
        ASSERT_EQ(sql.params.size(), 2u) << key;
        EXPECT_EQ(sql.params[0], value) << key;
    }
}

TEST_F(FilterTest, GuestHasNoAuthFields) {
    // A guest's id is empty and no row has an empty id, so a rule that compares the two gives a
    // guest nothing.
    expectCases({
        {"@request.auth.id != ''", ""},
        {"@request.auth.id = ''", kAllRows},
        {"id = @request.auth.id", ""},
    });
}

TEST_F(FilterTest, SubmittedDataAndWhetherAKeyWasSent) {
    // The keys empty and missing both compare as empty text; only :isset tells them apart.
    const nlohmann::json data = {{"name", "apple"}, {"qty", 4}, {"empty", ""}, {"meta", {{"n", 2}}}};
    CompileContext ctx = context();
    // The context holds a pointer, so data has to live until the filters have been compiled.
    ctx.requestData = &data;
    expectCases(
        {
            {"name = @request.data.name", "a"},
            {"qty < @request.data.qty", "e i k p t"},
            {"meta.n = @request.data.meta.n", "b"},
            {"name = @request.data.missing", "e n"},
            {"name = @request.data.empty", "e n"},
            {"@request.data.name:isset = true && @request.data.empty:isset = true", kAllRows},
            {"@request.data.missing:isset = false && qty = 4", "q"},
            {"@request.data.missing:isset = true", ""},
        },
        ctx);
    // Nothing submitted (a list or a view): no key is set and every value is empty.
    expectCases({{"@request.data.name:isset = false && @request.data.name = ''", kAllRows}});
}

TEST_F(FilterTest, OtherCollectionsJoinAsOneRowPerNameOrAlias) {
    const nlohmann::json auth = {{"id", "Banana"}};
    CompileContext ctx = context(&auth);
    ctx.schema = &otherCollections();
    // Two shops belong to apple, yet row a is expected once: a match in the other collection must
    // not repeat the row. With plain operators every shop has to agree, so owner = 'apple' fails
    // because of Banana's shop, while owner != name leaves out a and b, which each own one.
    expectCases(
        {
            {"@collection.shops.owner ?= name", "a b"},
            // Both comparisons read the same joined row: only Banana's shop is in Mombasa.
            {"@collection.shops.owner ?= name && @collection.shops.city ?= 'Mombasa'", "b"},
            {"@collection.shops.city ?= 'Nairobi' && @collection.shops.owner ?= 'Banana'", ""},
            // An alias is a join of its own.
            {"@collection.shops.owner ?= name && @collection.shops:other.city ?= 'Mombasa'", "a b"},
            {"@collection.shops.owner ?= @request.auth.id", kAllRows},
            {"name = 'apple' || @collection.shops.owner ?= 'nobody'", "a"},
            // A collection without rows joins as a row of NULLs and never hides the rest of the filter.
            {"name = 'apple' || @collection.empties.tag ?= 'x'", "a"},
            {"@collection.empties.tag ?= 'x'", ""},
            // Plain operators ask it of every row of the other collection.
            {"@collection.shops.owner = 'apple'", ""},
            {"@collection.shops.owner != 'nobody'", kAllRows},
            {"@collection.shops.city != name && qty = 5", "a"},
            {"@collection.shops.owner != name", "e i k n p q s t u x"},
        },
        ctx);
    // In turn: an unknown collection, a column that only the table knows, a collection without a
    // field, and collection fields on both sides of one comparison.
    const std::string_view refused[] = {"@collection.nope.x ?= 1", "@collection.shops.pin ?= 1",
                                        "@collection.shops ?= 1",
                                        "@collection.shops.owner = @collection.shops.city"};
    for (const auto filter : refused) EXPECT_THROW(compileFilter(filter, ctx), FilterError) << filter;
}

TEST_F(FilterTest, RejectsMalformedOrForbiddenFilters) {
    // These must fail while compiling, before any SQL is run. Some lie close to accepted forms: an
    // empty filter selects everything but one of spaces or comments alone is refused, and tabs and
    // newlines may separate words but a carriage return may not.
    const std::string_view cases[] = {
        "nope = 1",            // unknown field
        "secret = 'hunter2'",  // hidden field
        "secret.x = 1",
        "name.x = 1",  // only json fields have paths
        "meta..n = 1",
        "name:length = 1",
        "name = \"abc",  // unterminated
        "name = 'abc",
        R"(name = "abc\")",  // the backslash escapes the closing quote
        "name == 'a'",
        "name => 1",
        "name = 'a' &&",
        "name = 'a' && || qty = 1",
        "name = 'a' &&& qty = 1",
        "name = 'a' & qty = 1",
        "name = 'a'\r\n",
        "()",
        "name = 'a' && ()",
        "(name = 'a'",
        "name = 'a')",
        "// only a comment",
        "   ",
        "\n// one\n// two\n",
        "name",
        "name =",
        "= 1",
        "name 'a'",
        "name = 'a' qty = 1",
        "name = (1)",
        "qty = 1.",
        "qty = 1.2.3",
        "qty = -",
        "qty = 1e5",
        "name / 2",
        "name = $x",
        "a# = 1",
        "name. = 1",
        "@ = 1",
        "@random = 1",
        "@collection.user.id = 1",  // without a schema to reach
        "@request.data.name:length = 1",
        "@request.data.a.b:isset = true",
        "@request.data.:isset = true",
        "@request.query.page = 1",
        "@request.auth = 1",
    };
    for (const auto filter : cases) {
        EXPECT_THROW(compileFilter(filter, context()), FilterError) << filter;
    }
}

// The separator goes before each piece except the first, so ("a", 3, "-") gives a-a-a; zero times
// gives an empty string.
std::string repeated(std::string_view piece, int times, std::string_view separator = "") {
    std::string out;
    for (int i = 0; i < times; ++i) out += std::string(i > 0 ? separator : "") + std::string(piece);
    return out;
}

// Each limit is tried at its last accepted value and one step beyond: 50 nested parentheses, 200
// comparisons and 3500 characters.
TEST_F(FilterTest, LimitsProtectTheServer) {
    const auto nested = [](int depth) { return repeated("(", depth) + "qty = 5" + repeated(")", depth); };
    const auto comparisons = [](int count) { return repeated("qty = 5", count, " || "); };
    // The 9 characters taken off are the opening name = ' and the closing quote, so the whole
    // filter has exactly the given length. The length is unsigned and must be at least 9.
    const auto longText = [](std::size_t length) { return "name = '" + std::string(length - 9, 'x') + "'"; };

    EXPECT_EQ(matching(nested(50)), "a");
    EXPECT_THROW(compileFilter(nested(51), context()), FilterError);
    EXPECT_EQ(matching(comparisons(200)), "a");
    EXPECT_THROW(compileFilter(comparisons(201), context()), FilterError);
    // Accepted by the compiler; it finds nothing because no name is that long.
    EXPECT_EQ(matching(longText(3500)), "");
    EXPECT_THROW(compileFilter(longText(3501), context()), FilterError);
}

TEST_F(FilterTest, SortText) {
    // A minus means descending, a plus or no sign ascending, and spaces round a field are ignored.
    // An empty sort gives empty text, so a caller has to leave out ORDER BY in that case.
    const Case cases[] = {
        {"-created,id", R"("r"."created" DESC, "r"."id" ASC)"},
        {" +qty , -name ", R"("r"."qty" ASC, "r"."name" DESC)"},
        {"@random", "RANDOM()"},
        {"", ""},
    };
    for (const auto& [sort, expected] : cases) EXPECT_EQ(compileSort(sort, context()).text, expected) << sort;

    CompileContext aliased = context();
    // Columns are qualified with the alias of the context, so it has to match the one used in the
    // FROM clause.
    aliased.tableAlias = "items";
    EXPECT_EQ(compileSort("id", aliased).text, R"("items"."id" ASC)");
}

TEST_F(FilterTest, SortOrdersRows) {
    // SQLite ranks NULL below everything else, so n comes last in descending order and would come
    // first in ascending order.
    EXPECT_EQ(sortedBy("-qty,id"), "b x s u a q p k i e t n");
    // Six rows share one creation time, and -id puts them in the order x u t s q p.
    EXPECT_EQ(sortedBy("created,-id"), "x u t s q p n a b e i k");
    // Rows without meta.n come first, row k with its unreadable JSON among them; then follow a
    // with 1 and b with 2.
    EXPECT_EQ(sortedBy("meta.n,-id"), "x u t s q p n k i e a b");
}

TEST_F(FilterTest, RejectsBadSorts) {
    // A sort takes field names only: text in quotes, null, SQL keywords and macros such as @now
    // are refused. Empty entries are too, so "id," fails although a wholly empty sort is accepted.
    const std::string_view cases[] = {"nope", "'id'", "null",   "-",         "id,",    ",id",     "id,,name",
                                      "  ",   "@now", "secret", "name DESC", "name.x", "id;DROP", "-@rowid"};
    for (const auto sort : cases) EXPECT_THROW(compileSort(sort, context()), FilterError) << sort;
}

}  // namespace
}  // namespace zano::filter
