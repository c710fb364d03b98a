/*
 * Carries out a page's media edits: a new photo, video or sound comes from a picker, the camera or
 * the recorder, is prepared or read off the UI thread, and is written through the editor's hooks.
 * Only after the write succeeds do the shared media hash, the video file and the form's page
 * change, and the media the page dropped are deleted last. The free helpers compute the asset
 * paths, what a new medium replaces, and which controls show. The coroutines hold a QPointer to
 * the actions and check it after each wait. _preparing and _recordBusy turn away presses while
 * work is still running.
 */
#include "features/creator/page_media.h"

#include "features/creator/media_prepare.h"
#include "features/creator/page_form.h"
#include "shared/errors/state_error.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent>
#include <exception>

Q_LOGGING_CATEGORY(lcPageMedia, "norvane.creator.media")

namespace {

const QString soundTooLarge = QStringLiteral("That sound is too large to add.");
const QString soundEmpty = QStringLiteral("That sound file is empty.");
const QString soundNotStripped = QStringLiteral("Could not strip that sound.");
const QString noMicrophone = QStringLiteral("There is no microphone to record from.");
const QString nothingRecorded = QStringLiteral("No sound was recorded.");
const QString recordingNotStarted = QStringLiteral("Recording could not start.");

// An empty path or a missing file does nothing, and a failed delete is only logged, so cleanup
// never ends the caller's work.
void removeQuietly(const QString &path) {
  if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
    qCWarning(lcPageMedia) << "could not delete" << path;
}

// A read ends in exactly one of three ways: it holds bytes, it sets tooLarge with no bytes, or it
// sets error and path, which readSound turns into a FileSystemException.
struct SoundRead {
  QByteArray bytes;
  bool tooLarge = false;
  QString error; // a file-system failure, with its path
  QString path;
};

// Reads a picked or recorded sound off the UI thread, up to the cap.
SoundRead readSoundFile(const QString &file, qint64 cap) {
  SoundRead read;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly))
    return {{}, false, in.errorString(), file};
  // The size is checked before any read. With the 64 MiB cap, a 70 MiB file is refused without a
  // byte being loaded.
  if (in.size() > cap) {
    read.tooLarge = true;
    return read;
  }
  // One byte past the cap: a file that grew after the size check is refused too.
  read.bytes = in.read(cap + 1);
  if (in.error() != QFileDevice::NoError)
    return {{}, false, in.errorString(), file};
  // Suppose the file was 10 bytes at the size check but has since grown past the cap: read(cap +
  // 1) returns cap + 1 bytes, and the file is refused here.
  if (read.bytes.size() > cap) {
    read.bytes.clear();
    read.tooLarge = true;
  }
  return read;
}

// Runs the read on the Qt thread pool and awaits it through QCoro. A file-system failure is
// thrown; a file that is too large or empty comes back to the caller, which chooses the sentence
// to show.
QCoro::Task<SoundRead> readSound(QString file) {
  auto reading = QtConcurrent::run([file] { return readSoundFile(file, PageMediaActions::kMaxSoundBytes); });
  SoundRead read = co_await std::move(reading);
  if (!read.error.isEmpty())
    throw FileSystemException(read.error, read.path);
  co_return read;
}

// A picked clip loses its tags (location, dates, names) off the UI thread, as photos and
// videos do; none when its tags cannot be told from the sound.
QCoro::Task<std::optional<QByteArray>> cleanPickedSound(QByteArray bytes) {
  // The lambda holds its own copy of the bytes, so the worker thread does not depend on this
  // coroutine's frame.
  auto cleaning = QtConcurrent::run([bytes] { return cleanSound(bytes); });
  co_return co_await std::move(cleaning);
}

} // namespace

// One path per page and extension, for example ("p3", ".png") gives "assets/p3.png". A second PNG
// for the same page overwrites the first in place.
QString pageMediaPath(const QString &pageId, const QString &extension) {
  return QStringLiteral("assets/") + pageId + extension;
}

QString pickedSoundExtension(const QString &fileName) {
  return mediaExtension(fileName, QStringLiteral("audio"));
}

// Both the old photo and the old video may be dropped, but never the path being written (it is
// overwritten) and never a path twice. For example, a page with image "assets/p1.png" that gets a
// ".mp4" writes "assets/p1.mp4", drops "assets/p1.png" and clears the image.
MediaChange pictureChange(const TaleScene &page, const QString &extension, bool video) {
  MediaChange change;
  change.written = pageMediaPath(page.id, extension);
  for (const std::optional<QString> &old : {page.image, page.video})
    if (old && !old->isEmpty() && *old != change.written && !change.dropped.contains(*old))
      change.dropped.append(*old);
  change.page = video ? page.copyWith({.video = change.written, .clearImage = true})
                      : page.copyWith({.image = change.written, .videoMuted = false, .clearVideo = true});
  return change;
}

// Only the sound is considered. A page whose audio is "assets/p1.mp3" that gets ".m4a" drops the
// mp3; a new ".m4a" over "assets/p1.m4a" drops nothing.
MediaChange soundChange(const TaleScene &page, const QString &extension) {
  MediaChange change;
  change.written = pageMediaPath(page.id, extension);
  if (page.audio && !page.audio->isEmpty() && *page.audio != change.written)
    change.dropped.append(*page.audio);
  change.page = page.copyWith({.audio = change.written});
  return change;
}

// Removes the first "Bad state: " found, wherever it stands. For example, "Bad state: Could not
// add" becomes "Could not add"; text without it comes back unchanged.
QString mediaFailureSentence(const QString &errorText) {
  QString text = errorText;
  const QString prefix = QStringLiteral("Bad state: ");
  const qsizetype at = text.indexOf(prefix);
  if (at >= 0)
    text.remove(at, prefix.size());
  return text;
}

// The inverse of pictureSourceValue. An unknown menu value gives none, and the action then does
// nothing.
std::optional<PictureSource> pictureSourceOf(const QString &value) {
  for (PictureSource source : {PictureSource::pickPhoto, PictureSource::pickVideo, PictureSource::takePhoto,
                               PictureSource::filmVideo})
    if (pictureSourceValue(source) == value)
      return source;
  return std::nullopt;
}

QString pictureSourceValue(PictureSource source) {
  switch (source) {
  case PictureSource::pickPhoto:
    return QStringLiteral("photo");
  case PictureSource::pickVideo:
    return QStringLiteral("video");
  case PictureSource::takePhoto:
    return QStringLiteral("take");
  case PictureSource::filmVideo:
    return QStringLiteral("film");
  }
  return {};
}

bool isVideoSource(PictureSource source) {
  return source == PictureSource::pickVideo || source == PictureSource::filmVideo;
}

bool isCameraSource(PictureSource source) {
  return source == PictureSource::takePhoto || source == PictureSource::filmVideo;
}

std::optional<SoundSource> soundSourceOf(const QString &value) {
  if (value == soundSourceValue(SoundSource::pick))
    return SoundSource::pick;
  if (value == soundSourceValue(SoundSource::record))
    return SoundSource::record;
  return std::nullopt;
}

QString soundSourceValue(SoundSource source) {
  // Any source other than pick maps to "record".
  return source == SoundSource::pick ? QStringLiteral("pick") : QStringLiteral("record");
}

// A value that is present counts even when it is an empty path. For a page with a video and no
// sound while nothing records: replaceMenu, videoSwitches, soundButtons and loopSound are on.
// While recording, every sound control except stopOnly is off. cameraEnabled follows hasCamera
// even when the pick buttons are hidden.
MediaControlsShown mediaControlsShown(const TaleScene &page, bool hasCamera, bool recording) {
  const bool picture = page.image.has_value() || page.video.has_value();
  const bool video = page.video.has_value();
  const bool sound = page.audio.has_value();
  MediaControlsShown shown;
  shown.pickButtons = !picture;
  shown.replaceMenu = picture;
  shown.cameraEnabled = hasCamera;
  shown.videoSwitches = video;
  shown.stopOnly = recording;
  shown.soundButtons = !recording && !sound;
  shown.soundMenu = !recording && sound;
  shown.loopSound = !recording && video;
  shown.removeSound = !recording && sound;
  return shown;
}

// ---- The actions ----

PageMediaActions::PageMediaActions(PageForm &form, QHash<QString, QByteArray> &media,
                                   std::optional<QString> &videoFile, PageMediaServices services,
                                   PageMediaHooks hooks)
    : _form(form), _media(media), _videoFile(videoFile), _services(std::move(services)),
      _hooks(std::move(hooks)) {}

// Releasing first ends a running recording; then its private file is deleted, so it never reaches
// the page's media.
PageMediaActions::~PageMediaActions() {
  if (_recorder)
    _recorder->release();
  _deleteRecording();
}

const TaleScene &PageMediaActions::page() const {
  return _form.scene();
}

MediaControlsShown PageMediaActions::shown() const {
  return mediaControlsShown(_form.scene(), _hasCamera, _recording);
}

void PageMediaActions::_changed(bool pictureSet) {
  if (_hooks.changed)
    _hooks.changed(pictureSet);
}

void PageMediaActions::_deleteRecording() {
  // The exchange empties the field before the delete, so a second call finds nothing to remove.
  removeQuietly(std::exchange(_recordingFile, QString()));
}

QCoro::Task<> PageMediaActions::_drawn() {
  if (!_hooks.coverShown)
    co_return;
  // The hook is copied into the frame, so the callable still exists if the screen destroys these
  // actions during the wait.
  const auto drawn = _hooks.coverShown;
  auto drawing = drawn();
  co_await std::move(drawing);
}

QCoro::Task<> PageMediaActions::_tell(QString sentence) {
  // With no message hook, the sentence is simply dropped.
  if (!_hooks.showMessage)
    co_return;
  const auto show = _hooks.showMessage;
  auto telling = show(std::move(sentence));
  co_await std::move(telling);
}

// Without a camera service, camera stays false; a thrown check also counts as no camera. If the
// actions are gone when the check answers, nothing is stored.
QCoro::Task<> PageMediaActions::loadHardware() {
  QPointer<PageMediaActions> self(this);
  bool camera = false;
  if (_services.hasCamera) {
    try {
      const auto check = _services.hasCamera;
      auto checking = check();
      camera = co_await std::move(checking);
    } catch (const std::exception &e) {
      qCWarning(lcPageMedia) << "the camera check failed:" << e.what();
    }
  }
  if (!self)
    co_return;
  _hasCamera = camera;
  _changed();
}

QCoro::Task<> PageMediaActions::pictureAction(QString value) {
  const std::optional<PictureSource> source = pictureSourceOf(value);
  if (!source)
    co_return;
  auto picking = pickPicture(*source);
  co_await std::move(picking);
}

QCoro::Task<> PageMediaActions::pickPicture(PictureSource source) {
  // Turned away while a picture is being prepared, when there is no picker, or when a camera
  // source is chosen without a camera.
  if (_preparing || !_services.pickPicture)
    co_return;
  if (isCameraSource(source) && !_hasCamera)
    co_return;
  QPointer<PageMediaActions> self(this);
  const auto pick = _services.pickPicture;
  auto picking = pick(source);
  const std::optional<QString> path = co_await std::move(picking);
  if (!path)
    co_return;
  // The actions are gone: only a camera file is the app's own to delete; a file the user picked is
  // left alone.
  if (!self) {
    if (isCameraSource(source))
      removeQuietly(*path);
    co_return;
  }
  auto adding = addPrepared(*path, isVideoSource(source), isCameraSource(source));
  co_await std::move(adding);
}

// A busy call still deletes a file it owns. Otherwise it raises the "Preparing" cover and waits
// for it to be drawn before the slow preparation. Any failure is kept and shown only after the
// cover is lowered.
QCoro::Task<> PageMediaActions::addPrepared(QString path, bool video, bool ownFile) {
  if (_preparing) {
    if (ownFile)
      removeQuietly(path);
    co_return;
  }
  QPointer<PageMediaActions> self(this);
  _preparing = true;
  _changed();
  auto covering = _drawn();
  co_await std::move(covering);
  std::optional<QString> failure;
  // If the actions went away while the cover was being drawn, the preparation is skipped, but the
  // owned file below is still deleted.
  if (self) {
    try {
      const auto prepare = video ? _services.prepareVideo : _services.preparePhoto;
      auto preparing = prepare(path);
      CleanedMedia cleaned = co_await std::move(preparing);
      // A prepared file left by a preparation that outlived the actions would have no owner, so it
      // is deleted. An empty path, as for photo bytes, does nothing.
      if (!self) {
        removeQuietly(cleaned.file);
      } else {
        auto setting = _setPicture(std::move(cleaned), video);
        co_await std::move(setting);
      }
    } catch (...) {
      failure = mediaFailureSentence(
          failureMessage(std::current_exception(), QString::fromUtf8(kSomethingWentWrong)));
      qCWarning(lcPageMedia) << "adding a picture failed:" << *failure;
    }
  }
  if (ownFile)
    removeQuietly(path); // a camera shot is the app's own; the page now holds its cleaned copy
  if (!self)
    co_return;
  // The cover goes before the message, so the message is all that asks for a touch.
  _preparing = false;
  _changed();
  if (failure) {
    auto telling = _tell(*failure);
    co_await std::move(telling);
  }
}

// The write comes first. A file-backed result (cleaned.file set) is moved in through
// onPreparedAsset, which returns the file to play from; otherwise the bytes go through onAsset. On
// a failed move, the prepared file is deleted and the error reaches addPrepared, which leaves the
// page unchanged.
QCoro::Task<> PageMediaActions::_setPicture(CleanedMedia cleaned, bool video) {
  QPointer<PageMediaActions> self(this);
  const MediaChange change = pictureChange(_form.scene(), cleaned.extension, video);
  std::optional<QString> playFile;
  if (!cleaned.file.isEmpty()) {
    try {
      const auto move = _hooks.onPreparedAsset;
      // A missing hook is raised as a failure, so the catch below still deletes the prepared file.
      if (!move)
        throw std::runtime_error("Could not add that video.");
      auto moving = move(change.written, cleaned.file);
      playFile = co_await std::move(moving);
    } catch (...) {
      removeQuietly(cleaned.file);
      throw;
    }
  } else {
    const auto write = _hooks.onAsset;
    auto writing = write(change.written, cleaned.bytes);
    co_await std::move(writing);
  }
  if (!self)
    co_return;
  // Cached bytes of replaced paths are dropped, so the preview cannot show them.
  for (const QString &old : change.dropped)
    _media.remove(old);
  if (cleaned.file.isEmpty())
    _media.insert(change.written, cleaned.bytes);
  else
    _media.remove(change.written); // played from its file; stale bytes would shadow it
  // A photo clears the video file; a video takes the file returned by the move.
  _videoFile = video ? playFile : std::nullopt;
  _form.setScene(change.page);
  // The flag is true so the preview reloads even at an unchanged path, such as a PNG replaced by
  // another PNG.
  _changed(true);
  auto dropping = _dropOld(change.dropped);
  co_await std::move(dropping);
}

// Deleting what the page no longer uses comes last: a failure leaves a spare pending file,
// which the tale editor drops with the other unused media, never a page without its file.
QCoro::Task<> PageMediaActions::_dropOld(QStringList paths) {
  // Each deletion stands alone: one failure is logged and the rest still run.
  const auto remove = _hooks.onAsset;
  for (const QString &old : paths) {
    try {
      auto deleting = remove(old, std::nullopt);
      co_await std::move(deleting);
    } catch (const std::exception &e) {
      qCWarning(lcPageMedia) << "deleting a replaced medium failed:" << old << e.what();
    }
  }
}

QCoro::Task<> PageMediaActions::soundAction(QString value) {
  const std::optional<SoundSource> source = soundSourceOf(value);
  if (!source)
    co_return;
  // "record" starts or stops a recording by the recorder's state; "pick" takes a file.
  if (*source == SoundSource::record) {
    auto recording = toggleRecord();
    co_await std::move(recording);
  } else {
    auto picking = pickSound();
    co_await std::move(picking);
  }
}

// Picks a file, reads it within the cap off the thread, refuses one that is too large or empty,
// strips its tags, then writes it. A read failure leaves here as a FileSystemException. The
// actions are checked after every wait.
QCoro::Task<> PageMediaActions::pickSound() {
  if (!_services.pickSound || _preparing)
    co_return;
  QPointer<PageMediaActions> self(this);
  const auto pick = _services.pickSound;
  auto picking = pick();
  const std::optional<QString> path = co_await std::move(picking);
  if (!self || !path)
    co_return;
  auto reading = readSound(*path);
  SoundRead read = co_await std::move(reading);
  if (!self)
    co_return;
  if (read.tooLarge || read.bytes.isEmpty()) {
    auto telling = _tell(read.tooLarge ? soundTooLarge : soundEmpty);
    co_await std::move(telling);
    co_return;
  }
  auto cleaning = cleanPickedSound(std::move(read.bytes));
  const std::optional<QByteArray> cleaned = co_await std::move(cleaning);
  if (!self)
    co_return;
  // A cleaned clip that is empty gets the empty-file sentence; a clip that could not be cleaned at
  // all (none) gets the could-not-strip sentence.
  if (!cleaned || cleaned->isEmpty()) {
    auto telling = _tell(cleaned ? soundEmpty : soundNotStripped);
    co_await std::move(telling);
    co_return;
  }
  // The extension follows the picked name, for example "Clip.WAV" keeps ".wav" and "x.ogg" becomes
  // ".m4a".
  auto setting = _setSound(*cleaned, pickedSoundExtension(QFileInfo(*path).fileName()));
  co_await std::move(setting);
}

// A failed write is told and the page stays as it was. On success, the sound is set on the form's
// page as it stands after the write, rather than on change.page, so other edits made during the
// wait are kept.
QCoro::Task<> PageMediaActions::_setSound(QByteArray bytes, QString extension) {
  QPointer<PageMediaActions> self(this);
  const MediaChange change = soundChange(_form.scene(), extension);
  std::optional<QString> failure;
  try {
    const auto write = _hooks.onAsset;
    auto writing = write(change.written, bytes);
    co_await std::move(writing);
  } catch (...) {
    failure = mediaFailureSentence(
        failureMessage(std::current_exception(), QString::fromUtf8(kSomethingWentWrong)));
    qCWarning(lcPageMedia) << "adding a sound failed:" << *failure;
  }
  if (failure) {
    if (self) {
      auto telling = _tell(*failure);
      co_await std::move(telling);
    }
    co_return;
  }
  if (!self)
    co_return;
  for (const QString &old : change.dropped)
    _media.remove(old);
  _media.insert(change.written, bytes);
  TaleScene page = _form.scene();
  page.audio = change.written;
  _form.setScene(page);
  _changed();
  auto dropping = _dropOld(change.dropped);
  co_await std::move(dropping);
}

// A press while a start or stop is still on its way is ignored. If a recording runs, this call
// stops it and adds the clip; otherwise it starts one.
QCoro::Task<> PageMediaActions::toggleRecord() {
  if (_recordBusy)
    co_return;
  QPointer<PageMediaActions> self(this);
  if (_recording) {
    _recordBusy = true;
    // _recording is only set after a successful start, so the recorder exists here. A failed stop
    // resets the state, deletes the file and rethrows.
    auto stopping = _recorder->stop();
    std::optional<QString> file;
    try {
      file = co_await std::move(stopping);
    } catch (...) {
      if (self) {
        _recordBusy = false;
        _recording = false;
        _deleteRecording();
        _changed();
      }
      throw;
    }
    if (!self)
      co_return;
    _recordBusy = false;
    _recording = false;
    _changed();
    if (!file) {
      _deleteRecording();
      auto telling = _tell(nothingRecorded);
      co_await std::move(telling);
      co_return;
    }
    SoundRead read;
    // A read failure is held back so the recorder's file is deleted before the error is rethrown.
    std::exception_ptr failed;
    try {
      auto reading = readSound(*file);
      read = co_await std::move(reading);
    } catch (...) {
      failed = std::current_exception();
    }
    // The recording lives on in the page's pending media only.
    removeQuietly(*file);
    if (!self)
      co_return;
    // This also clears _recordingFile. When that path is the file just removed, the delete finds
    // nothing.
    _deleteRecording();
    if (failed)
      std::rethrow_exception(failed);
    if (read.tooLarge || read.bytes.isEmpty()) {
      auto telling = _tell(read.tooLarge ? soundTooLarge : soundEmpty);
      co_await std::move(telling);
      co_return;
    }
    // A recording is always stored as ".m4a", the MPEG-4 audio the recorder writes.
    auto setting = _setSound(std::move(read.bytes), QStringLiteral(".m4a"));
    co_await std::move(setting);
    co_return;
  }

  // From the press until the recorder answers, the control says that recording is starting.
  // Making the recorder and its first look at the sound devices can hold the program for
  // seconds, so that is drawn first.
  _recordBusy = true;
  _recordStarting = true;
  _changed();
  auto drawing = _drawn();
  co_await std::move(drawing);
  if (!self)
    co_return;
  // Clears both start flags and redraws. Each exit of the start path, while the actions still
  // exist, calls it once.
  const auto answered = [this] {
    _recordBusy = false;
    _recordStarting = false;
    _changed();
  };
  QString file;
  try {
    // The recorder is made once and kept for later recordings. With no factory, or a factory that
    // returns none, the press ends silently.
    if (!_recorder && _services.makeRecorder)
      _recorder = _services.makeRecorder();
    if (!_recorder) {
      answered();
      co_return;
    }
    if (!_recorder->hasMicrophone()) {
      answered();
      auto telling = _tell(noMicrophone);
      co_await std::move(telling);
      co_return;
    }
    if (!_recorder->permitted()) {
      answered();
      co_return; // refused: nothing happens and nothing is shown
    }
    // A fresh private file, never a name made from the page id (which an imported tale
    // chooses). Not an "nvq_" name: the sweep of leftovers must not take it mid-recording.
    file = FileSystem::createUniqueFile(AppFolders::privateTemp(), QStringLiteral("recording-"),
                                        QStringLiteral(".m4a"));
  } catch (...) {
    // _recordStarting is checked so answered does not run twice. For example, it has already run
    // when the no-microphone message throws.
    if (self && _recordStarting)
      answered();
    throw;
  }
  // The path is stored before the start, so a failed start or the destructor can delete the file.
  _recordingFile = file;
  auto starting = _recorder->start(file);
  bool started = false;
  try {
    co_await std::move(starting);
    started = true;
  } catch (const std::exception &e) {
    qCWarning(lcPageMedia).noquote() << e.what();
  } catch (...) {
    qCWarning(lcPageMedia) << "recording did not start";
  }
  // The actions are gone and _deleteRecording cannot run, so the file is deleted directly.
  if (!self) {
    removeQuietly(file);
    co_return;
  }
  if (!started) {
    _deleteRecording();
    answered();
    auto telling = _tell(recordingNotStarted);
    co_await std::move(telling);
    co_return;
  }
  // _recording is set before answered redraws, so that frame already shows Stop.
  _recording = true;
  answered();
}

// The page changes at once. The delete runs as a coroutine that is not awaited; the callable and
// the path are passed as parameters, so its frame holds them after this returns. A failed delete
// is only logged.
void PageMediaActions::removeSound() {
  const std::optional<QString> path = _form.scene().audio;
  if (!path)
    return;
  _media.remove(*path);
  TaleScene page = _form.scene();
  page.audio.reset();
  _form.setScene(page);
  _changed();
  if (_hooks.onAsset) {
    const auto remove = _hooks.onAsset;
    [](decltype(remove) action, QString old) -> QCoro::Task<> {
      try {
        auto deleting = action(old, std::nullopt);
        co_await std::move(deleting);
      } catch (const std::exception &e) {
        qCWarning(lcPageMedia) << "deleting a removed sound failed:" << old << e.what();
      }
    }(remove, *path);
  }
}

// Each switch below copies the form's page, changes one flag, stores the page and redraws.
void PageMediaActions::setVideoMuted(bool muted) {
  TaleScene page = _form.scene();
  page.videoMuted = muted;
  _form.setScene(page);
  _changed();
}

void PageMediaActions::setVideoLoop(bool loop) {
  TaleScene page = _form.scene();
  page.videoLoop = loop;
  _form.setScene(page);
  _changed();
}

void PageMediaActions::flipSoundLoop() {
  TaleScene page = _form.scene();
  // Flips the flag whatever it was, so two presses restore it.
  page.audioLoop = !page.audioLoop;
  _form.setScene(page);
  _changed();
}
