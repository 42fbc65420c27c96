// zano-store: prints the contents of a box of the local store without changing it.
//
//   zano-store DIR list BOX       one JSON line per entry, in key order: {"key":K,"value":V}
//   zano-store DIR get BOX KEY    the value as JSON; KEY of digits only is an integer key
//
// The box is opened read-only under its lock: nothing is repaired, truncated or compacted.
// Exit codes: 0 done; 1 error (no such box or key, box in use, unreadable file); 2 usage;
// 3 printed, but the data file has a damaged tail (its offset is reported on stderr).

#include "core/store/box_error.h"
#include "core/store/box_store.h"
#include "value_json.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDamaged = 3;

void printLine(FILE* stream, const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
}

int usage() {
    printLine(stderr,
              "usage: zano-store DIR list BOX\n"
              "       zano-store DIR get BOX KEY");
    return kExitUsage;
}

BoxKey parseKey(const QString& text) {
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                           [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!digitsOnly) return BoxKey(text);
    bool ok = false;
    const qint64 index = text.toLongLong(&ok);
    if (!ok)
        throw BoxError(QStringLiteral("Integer keys must be between 0 and 4294967295, got %1.").arg(text));
    return BoxKey(index);
}

void listEntries(const Box& box) {
    for (const BoxKey& key : box.keys()) {
        const QJsonObject line{{QStringLiteral("key"), valueToJson(key.toVariant())},
                               {QStringLiteral("value"), valueToJson(box.get(key))}};
        printLine(stdout, jsonText(line));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return usage();
    const QString& command = args[2];
    const bool list = command == QLatin1String("list") && args.size() == 4;
    const bool get = command == QLatin1String("get") && args.size() == 5;
    if (!list && !get) return usage();

    try {
        BoxStore store(args[1]);
        const Box& box = store.openBox(args[3], Box::Mode::ReadOnly);
        if (const std::optional<qint64> offset = box.corruptOffset())
            printLine(stderr, QStringLiteral("zano-store: %1 is damaged from byte offset %2; the entries "
                                             "before it are shown, the file is left unchanged.")
                                  .arg(box.path())
                                  .arg(*offset)
                                  .toUtf8());
        if (list) {
            listEntries(box);
        } else {
            const BoxKey key = parseKey(args[4]);
            if (!box.containsKey(key)) {
                printLine(stderr, QStringLiteral("zano-store: box \"%1\" has no key %2.")
                                      .arg(box.name(), key.toDisplayString())
                                      .toUtf8());
                return kExitError;
            }
            printLine(stdout, jsonText(valueToJson(box.get(key))));
        }
        std::fflush(stdout);
        return box.corruptOffset() ? kExitDamaged : 0;
    } catch (const BoxError& error) {
        printLine(stderr, "zano-store: " + error.message().toUtf8());
        return kExitError;
    }
}
