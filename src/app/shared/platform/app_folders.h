#pragma once
// Where the app keeps and finds files. Tests point these at temporary folders.

#include <QString>

namespace AppFolders {
// The user's documents folder (the library lives in its "tales" folder).
QString documents();
// The user's downloads folder.
QString downloads();
// The app's own temporary folder: created with mode 0700 on first use, in place of the
// shared system temporary folder. Throws std::runtime_error when it cannot be made.
QString privateTemp();

// True when name is one plain file-name component: not empty, not "." or "..", no
// "/", "\\", NUL or control character, at most 255 bytes in UTF-8.
bool isPlainFileName(const QString &name);

// Test overrides; an empty text restores the default.
void overrideDocuments(const QString &path);
void overrideDownloads(const QString &path);
void overridePrivateTemp(const QString &path);
} // namespace AppFolders
