#pragma once
// A page's picture (one photo or one video), its video switches and its sound clip, as the
// page editor changes them: the paths media get, what setting or removing one changes,
// which controls the form shows, and the actions behind those controls. The screen
// (features/creator/ui) draws the controls and hands in the platform's pickers, camera and
// recorder; tests hand in fakes.
//
// A new medium is written before the one it replaces is deleted, and the page points at it
// in between: a failed write leaves the page as it was, with every file it names in place.

#include "features/creator/media_clean.h"
#include "features/tale/tale.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class PageForm;

// ---- Paths and changes ----

// "assets/" + the page id + the extension (".png", ".mp4", ".m4a"...).
QString pageMediaPath(const QString &pageId, const QString &extension);
// The extension a picked sound keeps: ".m4a", ".aac", ".mp3" or ".wav" in lower case,
// anything else ".m4a".
QString pickedSoundExtension(const QString &fileName);

struct MediaChange {
  TaleScene page;      // the page once the medium is set
  QString written;     // the path the new medium is written to
  QStringList dropped; // the page's former media at other paths, deleted after the write

  bool operator==(const MediaChange &) const = default;
};
// A photo or video in place of the page's picture: a video clears the photo, a photo clears
// the video and turns its muting off; the loop flags stay.
MediaChange pictureChange(const TaleScene &page, const QString &extension, bool video);
// A sound clip in place of the page's sound.
MediaChange soundChange(const TaleScene &page, const QString &extension);

// The sentence to show for a failed preparation or write: the error's text (its
// failureMessage) without a leading "Bad state: ".
QString mediaFailureSentence(const QString &errorText);

// ---- Menus and controls ----

// The picture menu's values "photo", "video", "take" and "film".
enum class PictureSource { pickPhoto, pickVideo, takePhoto, filmVideo };
std::optional<PictureSource> pictureSourceOf(const QString &value);
QString pictureSourceValue(PictureSource source);
bool isVideoSource(PictureSource source);
// Taken with the camera: the file is the app's own and goes once the picture is set.
bool isCameraSource(PictureSource source);

// The sound menu's values "pick" and "record".
enum class SoundSource { pick, record };
std::optional<SoundSource> soundSourceOf(const QString &value);
QString soundSourceValue(SoundSource source);

// Which media controls the form shows for a page.
struct MediaControlsShown {
  bool pickButtons = false;   // "Pick photo", "Pick video", "Take photo", "Record video"
  bool replaceMenu = false;   // "Replace" (the page has a photo or video)
  bool cameraEnabled = false; // "Take photo" and "Record video", as buttons or entries
  bool videoSwitches = false; // "Mute video" and "Loop video"
  bool stopOnly = false;      // a recording runs: the sound row holds "Stop" alone
  bool soundButtons = false;  // "Pick audio" and "Record audio"
  bool soundMenu = false;     // "Audio" (the page has sound)
  bool loopSound = false;     // "Loop audio with the video"
  bool removeSound = false;   // "Remove audio"

  bool operator==(const MediaControlsShown &) const = default;
};
MediaControlsShown mediaControlsShown(const TaleScene &page, bool hasCamera, bool recording);

// ---- Platform services ----

// Records sound from the default input into a file.
class SoundRecorder {
public:
  virtual ~SoundRecorder() = default;
  // False when no microphone is attached: recording cannot start, and the user is told so.
  virtual bool hasMicrophone() = 0;
  // False when the user does not allow recording: the request ends without a word.
  virtual bool permitted() = 0;
  // Starts writing AAC (128,000 b/s, 44,100 Hz, 2 channels) in an MPEG-4 audio file;
  // completes once sound is arriving. Throws when recording cannot start.
  virtual QCoro::Task<> start(QString file) = 0;
  // Ends the recording: the finished file, or none when nothing was recorded.
  virtual QCoro::Task<std::optional<QString>> stop() = 0;
  // Lets go of the input; a recording still running ends unfinished.
  virtual void release() = 0;
};

struct PageMediaServices {
  // A photo or video from the user's files or the camera; none when cancelled.
  std::function<QCoro::Task<std::optional<QString>>(PictureSource)> pickPicture;
  // A sound file; none when cancelled.
  std::function<QCoro::Task<std::optional<QString>>()> pickSound;
  std::function<QCoro::Task<CleanedMedia>(QString)> preparePhoto;
  std::function<QCoro::Task<CleanedMedia>(QString)> prepareVideo;
  // Whether a camera is attached; any failure counts as none.
  std::function<QCoro::Task<bool>()> hasCamera;
  std::function<std::unique_ptr<SoundRecorder>()> makeRecorder;
};

// What the page editor lends the media actions.
struct PageMediaHooks {
  // Writes (bytes) or deletes (none) a pending medium of the tale.
  std::function<QCoro::Task<>(QString, std::optional<QByteArray>)> onAsset;
  // Moves a prepared file (a cleaned video) into the pending media under the path; answers
  // the file the preview can play it from.
  std::function<QCoro::Task<std::optional<QString>>(QString, QString)> onPreparedAsset;
  // A modal message with "OK", waited for.
  std::function<QCoro::Task<>(QString)> showMessage;
  // Completes once the screen's next frame has been drawn (the "Preparing" cover, the
  // recorder's "Starting…").
  std::function<QCoro::Task<>()> coverShown;
  // The state changed: the screen redraws. pictureSet: a new picture or video was set, so
  // the preview opens it afresh even at the same path.
  std::function<void(bool pictureSet)> changed;
};

// The actions behind the media controls, over the page editor's form and media. Owned by
// the screen: an action that resumes after a wait stops when this is gone.
class PageMediaActions : public QObject {
  Q_OBJECT
public:
  // Largest sound file taken from the user's files or a recording: the most a page's
  // sound may hold and still be read back for the preview.
  static constexpr qint64 kMaxSoundBytes = 64LL * 1024 * 1024;

  PageMediaActions(PageForm &form, QHash<QString, QByteArray> &media, std::optional<QString> &videoFile,
                   PageMediaServices services, PageMediaHooks hooks);
  // Releases the recorder; a recording still running is not added and its file goes.
  ~PageMediaActions() override;

  bool hasCamera() const { return _hasCamera; }
  bool preparing() const { return _preparing; }
  bool recording() const { return _recording; }
  // From a press that starts recording until the recorder answers (recording, refused, no
  // microphone, or a start that failed).
  bool recordStarting() const { return _recordStarting; }
  MediaControlsShown shown() const;
  // The page as the form holds it now.
  const TaleScene &page() const;

  // The camera check, started when the editor is first shown; until it answers the camera
  // controls count as enabled.
  QCoro::Task<> loadHardware();
  QCoro::Task<> pictureAction(QString value);
  QCoro::Task<> pickPicture(PictureSource source);
  QCoro::Task<> addPrepared(QString path, bool video, bool ownFile = false);
  QCoro::Task<> soundAction(QString value);
  // The picked clip is stored without its tags (cleanSound); an empty file, or one whose
  // tags cannot be told from the sound, is refused with a sentence.
  QCoro::Task<> pickSound();
  // Without a microphone the user is told so; a refused permission says nothing. A
  // recording that cannot start, or that holds no sound, is refused with a sentence.
  QCoro::Task<> toggleRecord();
  // Drops the page's sound; its pending file is deleted without waiting.
  void removeSound();

  void setVideoMuted(bool muted);
  void setVideoLoop(bool loop);
  void flipSoundLoop();

private:
  QCoro::Task<> _setPicture(CleanedMedia cleaned, bool video);
  QCoro::Task<> _setSound(QByteArray bytes, QString extension);
  QCoro::Task<> _dropOld(QStringList paths);
  QCoro::Task<> _tell(QString sentence);
  // Completes once the screen has drawn the state just set (at once with no screen).
  QCoro::Task<> _drawn();
  void _changed(bool pictureSet = false);
  void _deleteRecording();

  PageForm &_form;
  QHash<QString, QByteArray> &_media;
  std::optional<QString> &_videoFile;
  PageMediaServices _services;
  PageMediaHooks _hooks;
  std::unique_ptr<SoundRecorder> _recorder;
  QString _recordingFile;
  bool _hasCamera = true;
  bool _preparing = false;
  bool _recording = false;
  bool _recordBusy = false;     // a start or stop is on its way
  bool _recordStarting = false; // a start is on its way
};
