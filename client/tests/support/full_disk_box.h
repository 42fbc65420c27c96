#pragma once

#include <QString>

class Box;

// Makes every write to one open box fail as on a full disk, for as long as it lives: the box's data
// file descriptor is pointed at /dev/full, so appends fail with "No space left on device" and
// emptying the box fails too. The descriptor is put back on destruction. Linux only (it finds the
// descriptor through /proc/self/fd); works for root, whom file modes do not stop.
class FullDiskBox {
public:
    explicit FullDiskBox(const Box& box);
    ~FullDiskBox();
    FullDiskBox(const FullDiskBox&) = delete;
    FullDiskBox& operator=(const FullDiskBox&) = delete;

    // False when the box's descriptor was not found or could not be replaced.
    bool isActive() const { return m_saved >= 0; }

private:
    int m_descriptor = -1;
    int m_saved = -1;
};
