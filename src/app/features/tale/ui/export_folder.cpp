/*
 * Shows the outcome of an export in an OK dialog, and implements the desktop file pickers with
 * QFileDialog. Each picker builds a dialog parented to the active window, sets its mode and name
 * filter, and hands it to runDialog. runDialog opens the dialog without blocking, awaits its
 * finished signal and returns the first selected path or nothing. mediaFilter supplies the filter
 * that pickMedia uses.
 */
#include "features/tale/ui/export_folder.h"

#include "shared/dialogs/ui/stay_message.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

QCoro::Task<> showExportDialog(QWidget *context, bool saved, std::optional<QString> folder,
                               std::optional<QString> name, std::optional<QString> title,
                               std::optional<QString> why) {
  // A given title wins over the saved state. When the export is saved but neither folder nor name
  // is given, the text is just the line break.
  const QString heading = title ? *title : (saved ? QStringLiteral("Saved") : QStringLiteral("Not saved"));
  const QString text = saved ? folder.value_or(QString()) + QLatin1Char('\n') + name.value_or(QString())
                             : why.value_or(QStringLiteral("Could not export."));
  co_await showOkDialog(context, heading, text);
}

namespace {
QCoro::Task<std::optional<QString>> runDialog(QFileDialog *dialog) {
  // The dialog can be destroyed while the coroutine is suspended, for example along with its
  // parent window. The guard then turns null, and the result is dropped instead of reading a
  // destroyed object.
  QPointer<QFileDialog> guard(dialog);
  // The dialog is kept alive after it closes so selectedFiles can still be read once finished
  // arrives. It is freed with deleteLater below.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  // open() is window-modal and returns at once, so the event loop keeps running while the
  // coroutine waits for finished.
  dialog->open();
  const int result = co_await qCoro(dialog, &QFileDialog::finished);
  std::optional<QString> picked;
  // Cancelling, or accepting with nothing selected, yields nullopt.
  if (guard && result == QDialog::Accepted && !guard->selectedFiles().isEmpty())
    picked = guard->selectedFiles().first();
  if (guard)
    guard->deleteLater();
  co_return picked;
}
} // namespace

QCoro::Task<std::optional<QString>> DesktopFilePickers::pickFolder(QString startFolder) {
  auto *dialog = new QFileDialog(QApplication::activeWindow(), QString(), startFolder);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> DesktopFilePickers::pickFile(QString startFolder, QString extension) {
  auto *dialog = new QFileDialog(QApplication::activeWindow(), QString(), startFolder,
                                 QStringLiteral("*.%1 *.%2").arg(extension, extension.toUpper()));
  dialog->setFileMode(QFileDialog::ExistingFile);
  co_return co_await runDialog(dialog);
}

QString DesktopFilePickers::mediaFilter(MediaPickKind kind) {
  QStringList extensions;
  QString title;
  switch (kind) {
  case MediaPickKind::image:
    title = QStringLiteral("Photos");
    extensions = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                  QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("bmp"),
                  QStringLiteral("tif"),  QStringLiteral("tiff")};
    break;
  case MediaPickKind::video:
    title = QStringLiteral("Videos");
    extensions = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("webm"),
                  QStringLiteral("mkv"), QStringLiteral("avi"), QStringLiteral("3gp")};
    break;
  case MediaPickKind::audio:
    title = QStringLiteral("Sounds");
    extensions = {QStringLiteral("m4a"),  QStringLiteral("aac"), QStringLiteral("mp3"),
                  QStringLiteral("wav"),  QStringLiteral("ogg"), QStringLiteral("oga"),
                  QStringLiteral("opus"), QStringLiteral("flac")};
    break;
  }
  QStringList patterns;
  for (const QString &ext : std::as_const(extensions))
    patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
  // For audio the result begins "Sounds (*.m4a *.M4A *.aac *.AAC" and ends "*.flac *.FLAC)".
  return title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> DesktopFilePickers::pickMedia(MediaPickKind kind) {
  // Starts in the user's pictures, movies or music folder. Any kind other than image or video
  // falls to music.
  const QString start =
      QStandardPaths::writableLocation(kind == MediaPickKind::image   ? QStandardPaths::PicturesLocation
                                       : kind == MediaPickKind::video ? QStandardPaths::MoviesLocation
                                                                      : QStandardPaths::MusicLocation);
  auto *dialog = new QFileDialog(QApplication::activeWindow(), QString(), start, mediaFilter(kind));
  dialog->setFileMode(QFileDialog::ExistingFile);
  co_return co_await runDialog(dialog);
}
