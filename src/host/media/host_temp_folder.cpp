#include "host/media/host_temp_folder.h"

#include "engine/app_data.h"

namespace media {

// The same folder AppFolders::privateTemp() gives the app, which reads and deletes what
// the host leaves here.
QString appPrivateTempFolder() {
  return engine::ensurePrivateFolder(engine::privateTempFolderPath());
}

} // namespace media
