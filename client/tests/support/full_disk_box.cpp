/*
 * Swaps the file behind a box's open descriptor for /dev/full and back. The constructor finds the
 * descriptor number by path, keeps a duplicate of it and then overlays it; the destructor reverses
 * this. When a step fails, m_saved stays or returns to -1 and the destructor does nothing.
 */
#include "full_disk_box.h"

#include "core/store/box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The descriptor this process holds open on `path`, or -1.
int descriptorOf(const QString& path) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : descriptors.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
        // A path that cannot be resolved gives an empty `wanted`, which must not match an entry
        // whose link target also reads empty.
        if (!wanted.isEmpty() && target == wanted) return entry.toInt();
    }
    return -1;
}

}  // namespace

FullDiskBox::FullDiskBox(const Box& box) : m_descriptor(descriptorOf(box.path())) {
    if (m_descriptor < 0) return;
    const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    if (full < 0) return;
    m_saved = ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
    // dup3 keeps the descriptor's number, so the box goes on writing to the same number and
    // reaches /dev/full.
    if (m_saved >= 0 && ::dup3(full, m_descriptor, O_CLOEXEC) < 0) {
        ::close(m_saved);
        m_saved = -1;
    }
    ::close(full);
}

FullDiskBox::~FullDiskBox() {
    if (m_saved < 0) return;
    ::dup3(m_saved, m_descriptor, O_CLOEXEC);
    ::close(m_saved);
}
