#include "core/store/box_store.h"

#include "core/store/box_error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

QString BoxStore::defaultDirectory() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString store = QDir(dataHome).filePath(QStringLiteral("zano-pos/store"));
    // Stores of earlier builds lived under the organisation and application names; carry one over
    // once, so an upgrade keeps the session and the queued sales.
    const QString earlier = QDir(dataHome).filePath(QStringLiteral("ZANO POS/ZANO POS/boxes"));
    if (!QFileInfo::exists(store) && QFileInfo::exists(earlier)) {
        QDir().mkpath(QFileInfo(store).path());
        QDir().rename(earlier, store);
    }
    return store;
}

BoxStore::BoxStore(const QString& directory)
    // cleanPath drops a trailing separator, so names join with exactly one.
    : m_directory(QDir::cleanPath(directory)) {}

BoxStore::~BoxStore() = default;

QString BoxStore::normalizedName(const QString& name) {
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9_-][a-z0-9_.-]{0,127}$"));
    const QString lower = name.toLower();
    if (!allowed.match(lower).hasMatch())
        throw BoxError(QStringLiteral("Invalid box name \"%1\": use up to 128 letters, digits, \"_\", \"-\" "
                                      "and \".\", not starting with \".\".")
                           .arg(name.left(64)));
    return lower;
}

BoxPaths BoxStore::pathsFor(const QString& name) const {
    const QString base = m_directory + u'/' + normalizedName(name);
    return {m_directory, base + kDataExtension, base + kCompactionExtension, base + kLockExtension};
}

Box& BoxStore::openBox(const QString& name, Box::Mode mode) {
    const QString key = normalizedName(name);
    auto it = m_boxes.find(key);
    if (it != m_boxes.end() && it->second->isOpen()) {
        if (it->second->mode() != mode)
            throw BoxError(QStringLiteral("Box \"%1\" is already open in the other mode.").arg(key));
        return *it->second;
    }
    if (it == m_boxes.end())
        it = m_boxes.emplace(key, std::unique_ptr<Box>(new Box(key, pathsFor(key)))).first;
    // A box closed earlier is reopened in place, so references to it stay valid.
    it->second->open(mode);
    return *it->second;
}

bool BoxStore::isBoxOpen(const QString& name) const {
    return box(name) != nullptr;
}

Box* BoxStore::box(const QString& name) const {
    const auto it = m_boxes.find(name.toLower());
    return it != m_boxes.end() && it->second->isOpen() ? it->second.get() : nullptr;
}

void BoxStore::closeBox(const QString& name) {
    if (Box* open = box(name)) open->close();
}
