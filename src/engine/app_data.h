#pragma once
// Folders both the host and the app must agree on.

#include <QString>

#if defined(NORVANE_ENGINE_BUILD)
#define NORVANE_ENGINE_DATA_API Q_DECL_EXPORT
#else
#define NORVANE_ENGINE_DATA_API Q_DECL_IMPORT
#endif

namespace engine {
// "Norvane Varev" in the user's local application-data folder (not created here).
NORVANE_ENGINE_DATA_API QString localAppDataFolder();
// The hand-off file through which a second start names a tale to the running one.
NORVANE_ENGINE_DATA_API QString handOffFilePath();
// A per-user folder only this user can enter (mode 0700), created on first use; holds
// the instance lock and the local socket. Empty when it cannot be made private.
NORVANE_ENGINE_DATA_API QString privateRuntimeFolder();
// The app's own temporary folder (in place of the shared system one): the transcoder
// leaves its output there for the app. Not created here.
NORVANE_ENGINE_DATA_API QString privateTempFolderPath();
// Creates dir (and its parents) so that only this user may enter it (mode 0700) and
// answers dir; empty when it is a link, belongs to someone else or cannot be made private.
NORVANE_ENGINE_DATA_API QString ensurePrivateFolder(const QString &dir);
} // namespace engine
