#pragma once

#include <QString>

class Box;
class BoxStore;

// Opens a box for reading and writing; when that fails, deletes its lock file if no live
// process holds it and tries once more. Returns nullptr when the second try fails too; the
// failures are logged and the caller goes on without the box.
Box* openBoxWithRecovery(BoxStore& store, const QString& name);
