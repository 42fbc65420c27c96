/*
 * Checks how .env text is parsed, how a file is loaded and how the program decides which file to
 * read. Parsing is tested on strings in memory, while loading and searching use real files in
 * temporary directories that are removed when each test ends. The locator first builds an ordered
 * list of candidate paths from the command line and two directories, then loads the first one that
 * exists. Failures arrive as EnvFileError, and the tests check its reason, its message and the
 * paths it lists.
 */
#include "core/config/env_file.h"
#include "core/config/env_locator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QVERIFY and QCOMPARE return only from this helper. A failed write is still recorded as a test
// failure, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    // Opened without the Text flag, so the bytes land on disk unchanged. The file is flushed and
    // closed when the helper returns, before the test loads it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class EnvFileTest : public QObject {
    Q_OBJECT

private slots:
    void readsValue_data();
    void readsValue();
    void skipsLines_data();
    void skipsLines();
    void loadFailsForMissingOrEmptyFile_data();
    void loadFailsForMissingOrEmptyFile();
    void loadIgnoresByteOrderMark();
    void defaultsForBackendUrl_data();
    void defaultsForBackendUrl();
    void locatorCandidates_data();
    void locatorCandidates();
    void locatorRejectsEnvOptionWithoutPath_data();
    void locatorRejectsEnvOptionWithoutPath();
    void locatorLoadsFirstExistingFile();
    void locatorNamesEveryPlaceWhenNothingFound();
    void locatorReportsEmptyFileItFound();
};

// Each row gives a text, the key to look up and the value expected. The rows cover blanks and
// comments, quoting, the export prefix, escapes, references to other keys, and repeated keys.
void EnvFileTest::readsValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "A=1"
                           << "A"
                           << "1";
    QTest::newRow("spaces around key and value") << "  A =  hello world  "
                                                 << "A"
                                                 << "hello world";
    QTest::newRow("empty value") << "A="
                                 << "A"
                                 << "";
    // Only the first = separates key from value; later ones belong to the value.
    QTest::newRow("value holding =") << "A=b=c"
                                     << "A"
                                     << "b=c";
    QTest::newRow("comment line before") << "# A=1\nA=2"
                                         << "A"
                                         << "2";
    QTest::newRow("comment after unquoted value") << "A=value # note"
                                                  << "A"
                                                  << "value";
    // Outside quotes a # starts a comment even with no blank before it, so a value that holds one
    // has to be quoted.
    QTest::newRow("hash inside unquoted value") << "A=abc#def"
                                                << "A"
                                                << "abc";
    QTest::newRow("comment after double-quoted value") << "A=\"keep # this\" # but not this"
                                                       << "A"
                                                       << "keep # this";
    QTest::newRow("hash inside single quotes") << "A='x#y'"
                                               << "A"
                                               << "x#y";
    // Once the closing quote is found, the rest of the line is ignored, whether or not it is a
    // comment.
    QTest::newRow("text after closing quote dropped") << "A=\"abc\" trailing"
                                                      << "A"
                                                      << "abc";
    QTest::newRow("first closing quote ends the value") << "A=\"one\" \"two\""
                                                        << "A"
                                                        << "one";
    QTest::newRow("export prefix") << "export A=1"
                                   << "A"
                                   << "1";
    QTest::newRow("export prefix then spaces") << "export   A=1"
                                               << "A"
                                               << "1";
    // The prefix counts only when a blank follows it; otherwise "export" is simply the start of
    // the key.
    QTest::newRow("export glued to the name is part of it") << "exportA=1"
                                                            << "exportA"
                                                            << "1";
    QTest::newRow("key named export") << "export=1"
                                      << "export"
                                      << "1";
    QTest::newRow("double quotes: escaped quote") << R"(A="say \"hi\"")"
                                                  << "A"
                                                  << "say \"hi\"";
    // In the raw string this is a backslash and an n, while the expected value holds a real line
    // break. Only double quotes make this change; the rows for single-quoted and unquoted text
    // keep both characters.
    QTest::newRow("double quotes: backslash n") << R"(A="l1\nl2")"
                                                << "A"
                                                << "l1\nl2";
    // The escaped quote is the escape shown to work inside single quotes: \' becomes ', while \n
    // and $B stay as written.
    QTest::newRow("single quotes: escaped quote") << R"(A='it\'s')"
                                                  << "A"
                                                  << "it's";
    QTest::newRow("single quotes: backslash n stays") << R"(A='a\nb')"
                                                      << "A"
                                                      << R"(a\nb)";
    QTest::newRow("single quotes: no interpolation") << "B=x\nA='$B'"
                                                     << "A"
                                                     << "$B";
    QTest::newRow("unquoted: backslash n stays") << R"(A=a\nb)"
                                                 << "A"
                                                 << R"(a\nb)";
    // Without a closing quote the value is treated as unquoted, so the opening quote remains part
    // of it.
    QTest::newRow("unclosed quote is kept as text") << "A=\"abc"
                                                    << "A"
                                                    << "\"abc";
    // The only other quote is escaped and so cannot close the value. It then counts as unclosed,
    // and the backslash is kept as well.
    QTest::newRow("quote after backslash does not close") << R"(A="a\")"
                                                          << "A"
                                                          << R"("a\")";
    QTest::newRow("interpolation $NAME") << "B=x\nA=$B-y"
                                         << "A"
                                         << "x-y";
    QTest::newRow("interpolation ${NAME}") << "B=x\nA=${B}y"
                                           << "A"
                                           << "xy";
    // The > ends the name, because only letters, digits and _ continue it.
    QTest::newRow("interpolation name with digits and _") << "B_2=x\nA=<$B_2>"
                                                          << "A"
                                                          << "<x>";
    QTest::newRow("interpolation in double quotes") << "B=x\nA=\"[$B] [${B}]\""
                                                    << "A"
                                                    << "[x] [x]";
    // An undefined name is replaced by nothing; it is neither an error nor left in the text.
    QTest::newRow("interpolation of undefined name") << "A=[$NOPE]"
                                                     << "A"
                                                     << "[]";
    // References are resolved from top to bottom, so a key defined further down is still unknown
    // at this point.
    QTest::newRow("interpolation of a later key") << "A=[$B]\nB=x"
                                                  << "A"
                                                  << "[]";
    // A reference follows the same rule as a lookup: the second B does not replace the first.
    QTest::newRow("interpolation uses first occurrence") << "B=1\nB=2\nA=$B"
                                                         << "A"
                                                         << "1";
    QTest::newRow("escaped dollar") << "B=x\nA=\\$B"
                                    << "A"
                                    << "$B";
    QTest::newRow("escaped dollar with braces") << "B=x\nA=\\${B}"
                                                << "A"
                                                << "${B}";
    // A name cannot start with a digit, so $5 is plain text, and so is a $ at the end.
    QTest::newRow("dollar without a name") << "A=cost $5 or $"
                                           << "A"
                                           << "cost $5 or $";
    QTest::newRow("unclosed brace is not a reference") << "B=x\nA=${B"
                                                       << "A"
                                                       << "${B";
    // Unlike in a shell, a later line does not override an earlier one.
    QTest::newRow("first occurrence wins") << "A=1\nA=2"
                                           << "A"
                                           << "1";
    QTest::newRow("first occurrence wins over export") << "A=1\nexport A=2"
                                                       << "A"
                                                       << "1";
    // The carriage return must not end up in the value or count as text after the closing quote.
    QTest::newRow("CRLF line ends") << "A=1\r\nB=\"2\"\r\n"
                                    << "B"
                                    << "2";
    QTest::newRow("URL with port and path") << "POCKETBASE_URL=http://10.0.0.5:8090/api # backend"
                                            << "POCKETBASE_URL"
                                            << "http://10.0.0.5:8090/api";
}

void EnvFileTest::readsValue() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    const EnvFile env = EnvFile::parse(text);
    // Checked before the value, because an expected empty value could otherwise hide a key that
    // was not parsed at all. On failure the message lists the keys that were found.
    QVERIFY2(env.contains(key), qPrintable(QStringLiteral("keys: ") + env.values().keys().join(u',')));
    QCOMPARE(env.value(key), expected);
}

// Compares the complete list of keys, so a line that should be skipped but yields a key shows up
// as an extra entry.
void EnvFileTest::skipsLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("line without =") << "JUSTTEXT\nA=1" << QStringList{"A"};
    QTest::newRow("empty key") << "=value\n  = x\nA=1" << QStringList{"A"};
    // The prefix is removed first, which leaves nothing before the =, so the line is skipped.
    QTest::newRow("export with empty key") << "export =1" << QStringList{};
    QTest::newRow("blank lines and comments") << "\n   \n# c=1\n\t# d=2\n" << QStringList{};
    // The comment is cut off before the = is looked for; otherwise this line would give a key.
    QTest::newRow("= only inside a comment") << "NAME # a=b\nA=1" << QStringList{"A"};
    // Keys come back sorted, not in file order, and the repeated B appears once.
    QTest::newRow("keys in sorted map order") << "B=1\nA=2\nB=3" << QStringList{"A", "B"};
}

void EnvFileTest::skipsLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, keys);

    QCOMPARE(EnvFile::parse(text).values().keys(), keys);
}

void EnvFileTest::loadFailsForMissingOrEmptyFile_data() {
    QTest::addColumn<bool>("createFile");
    // The reason travels as an int, and the test casts the caught reason the same way before
    // comparing.
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("phrase");

    QTest::newRow("missing") << false << int(EnvFileError::Reason::NotFound) << "file not found";
    QTest::newRow("empty") << true << int(EnvFileError::Reason::Empty) << "empty file";
}

void EnvFileTest::loadFailsForMissingOrEmptyFile() {
    QFETCH(bool, createFile);
    QFETCH(int, reason);
    QFETCH(QString, phrase);

    QTemporaryDir dir;
    const QString path = dir.filePath(".env");
    // The file is created with no bytes only for the "empty" row; for "missing" the path points to
    // nothing.
    if (createFile) writeFile(path, {});
    try {
        EnvFile::load(path);
        // Reached only if load returned without throwing, which is the failure this test looks
        // for.
        QFAIL("load did not fail");
    } catch (const EnvFileError& error) {
        QCOMPARE(int(error.reason()), reason);
        QVERIFY2(error.message().contains(phrase), qPrintable(error.message()));
        QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        // A direct load lists just the one path it was given; the locator tests expect the full
        // candidate list instead.
        QCOMPARE(error.searchedPaths(), QStringList{path});
    }
}

void EnvFileTest::loadIgnoresByteOrderMark() {
    QTemporaryDir dir;
    const QString path = dir.filePath(".env");
    // The first three bytes are the UTF-8 byte order mark. If it were not removed, it would stick
    // to the first key and adminEmail() would not find it. The escape \xBF ends at the P because P
    // is not a hex digit; a key starting with A to F would be read as part of it.
    writeFile(path, "\xEF\xBB\xBFPB_ADMIN_EMAIL=admin@example.com\nPB_ADMIN_PASSWORD=\"p#ss\"\n");

    const EnvFile env = EnvFile::load(path);
    QCOMPARE(env.adminEmail(), QStringLiteral("admin@example.com"));
    QCOMPARE(env.adminPassword(), QStringLiteral("p#ss"));
}

void EnvFileTest::defaultsForBackendUrl_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("configured") << "POCKETBASE_URL=https://pb.example.com"
                                << "https://pb.example.com";
    QTest::newRow("missing") << "PB_ADMIN_EMAIL=a@b.c"
                             << "http://127.0.0.1:8090";
    // A key that is present but empty counts as not configured, so the default is used here too.
    QTest::newRow("empty") << "POCKETBASE_URL="
                           << "http://127.0.0.1:8090";
}

void EnvFileTest::defaultsForBackendUrl() {
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QCOMPARE(EnvFile::parse(text).pocketBaseUrl(), expected);
}

// Without an option, the program's directory comes before the configuration directory. An --env
// path replaces both places instead of being added in front of them.
void EnvFileTest::locatorCandidates_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no option") << QStringList{"zano-pos"}
                               << QStringList{"/opt/zano/.env", "/home/u/.config/z/.env"};
    QTest::newRow("--env PATH") << QStringList{"zano-pos", "--env", "/etc/zano.env"}
                                << QStringList{"/etc/zano.env"};
    QTest::newRow("--env=PATH") << QStringList{"zano-pos", "--env=/etc/zano.env"}
                                << QStringList{"/etc/zano.env"};
    // A relative path is resolved against the current working directory, not against the program's
    // directory.
    QTest::newRow("relative --env path") << QStringList{"zano-pos", "--env", "conf/x.env"}
                                         << QStringList{QDir::current().absoluteFilePath("conf/x.env")};
    // The first argument is the program name, so the search for options starts after it.
    QTest::newRow("program name is not an option")
        << QStringList{"--env"} << QStringList{"/opt/zano/.env", "/home/u/.config/z/.env"};
}

void EnvFileTest::locatorCandidates() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);

    QCOMPARE(EnvLocator::candidatePaths(arguments, "/opt/zano", "/home/u/.config/z"), expected);
}

// Both forms lack a path: nothing follows the option, or nothing follows the =. This must be an
// error, since quietly using the default places would load a file the user did not ask for.
void EnvFileTest::locatorRejectsEnvOptionWithoutPath_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--env last") << QStringList{"zano-pos", "--env"};
    QTest::newRow("--env=") << QStringList{"zano-pos", "--env="};
}

void EnvFileTest::locatorRejectsEnvOptionWithoutPath() {
    QFETCH(QStringList, arguments);

    try {
        EnvLocator::candidatePaths(arguments, "/opt/zano", "/home/u");
        QFAIL("no error for --env without a path");
    } catch (const EnvFileError& error) {
        QCOMPARE(error.reason(), EnvFileError::Reason::BadArgument);
        QVERIFY2(error.message().contains("--env"), qPrintable(error.message()));
    }
}

void EnvFileTest::locatorLoadsFirstExistingFile() {
    QTemporaryDir dir;
    // The directories must exist first, because opening a file for writing does not create them.
    QVERIFY(QDir(dir.path()).mkpath("exe"));
    QVERIFY(QDir(dir.path()).mkpath("config"));
    const QStringList candidates{dir.filePath("exe/.env"), dir.filePath("config/.env")};
    // Only the second candidate exists at this point, so the first load shows that a missing file
    // is passed over.
    writeFile(candidates[1], "POCKETBASE_URL=http://from-config:8090\n");

    QCOMPARE(EnvLocator::loadFirst(candidates).pocketBaseUrl(), QStringLiteral("http://from-config:8090"));

    // Now both files exist, and the earlier candidate must win although its file was written
    // later.
    writeFile(candidates[0], "POCKETBASE_URL=http://beside-exe:8090\n");
    QCOMPARE(EnvLocator::loadFirst(candidates).pocketBaseUrl(), QStringLiteral("http://beside-exe:8090"));
}

// Neither the files nor their directories are created. The error must list the candidates in
// search order, and its message must name each one, so that the user sees where a file was
// expected.
void EnvFileTest::locatorNamesEveryPlaceWhenNothingFound() {
    QTemporaryDir dir;
    const QStringList candidates{dir.filePath("exe/.env"), dir.filePath("config/.env")};
    try {
        EnvLocator::loadFirst(candidates);
        QFAIL("loading from nowhere did not fail");
    } catch (const EnvFileError& error) {
        QCOMPARE(error.reason(), EnvFileError::Reason::NotFound);
        QCOMPARE(error.searchedPaths(), candidates);
        QVERIFY2(error.message().contains("file not found"), qPrintable(error.message()));
        for (const QString& candidate : candidates)
            QVERIFY2(error.message().contains(candidate), qPrintable(error.message()));
    }
}

// Only a missing file makes the search go on. An empty one ends it with an error, so a broken
// configuration is reported and not hidden by a file further down the list.
void EnvFileTest::locatorReportsEmptyFileItFound() {
    QTemporaryDir dir;
    const QStringList candidates{dir.filePath("first.env"), dir.filePath("second.env")};
    writeFile(candidates[0], {});
    // This file would load without error, so moving on to it would reach QFAIL.
    writeFile(candidates[1], "A=1\n");
    try {
        EnvLocator::loadFirst(candidates);
        QFAIL("an empty file was passed over");
    } catch (const EnvFileError& error) {
        QCOMPARE(error.reason(), EnvFileError::Reason::Empty);
        // The list still holds both candidates although the search stopped at the first; the
        // message is what names the empty file.
        QCOMPARE(error.searchedPaths(), candidates);
        QVERIFY2(error.message().contains("empty file " + candidates[0]), qPrintable(error.message()));
    }
}

QTEST_MAIN(EnvFileTest)
#include "env_file_test.moc"
