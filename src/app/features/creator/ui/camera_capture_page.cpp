/*
 * A page that shows the camera's frames in a viewfinder and uses one shutter button to take a
 * photo or to start and stop a video, then answers the resulting file on its page stack. A press
 * goes to _shoot, which starts _takePhoto or _toggleRecording detached. Both create a unique file
 * in the private temporary folder and poll the camera every 20 ms for up to 500 rounds, about ten
 * seconds. A QPointer tells them whether the page was destroyed during a wait. _file is the file
 * the page still owns: _answer lets it go, while _fail and the destructor delete it.
 */
#include "features/creator/ui/camera_capture_page.h"

#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/detached_task.h"
#include "shared/platform/file_system.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/title_bar.h"

#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The camera's latest frame, fitted into the widget on the theme's dark background.
class Viewfinder : public QWidget {
public:
  explicit Viewfinder(QWidget *parent) : QWidget(parent) {
    setMinimumSize(160, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Camera picture"));
  }
  void setFrame(const QImage &image) {
    _image = image;
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (_image.isNull())
      return;
    // Scaled to fit with its aspect ratio kept and centred: a 640x480 frame in a 400x400 widget
    // becomes 400x300, placed 50 px down, with black bands above and below.
    const QSize fitted = _image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect box(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, _image);
  }

private:
  QImage _image;
};

// An empty path means no file is held, so nothing is removed; a failed remove is ignored.
void removeQuietly(const QString &path) {
  if (!path.isEmpty())
    QFile::remove(path);
}

} // namespace

CameraCapturePage::CameraCapturePage(Mode mode, std::unique_ptr<mediakit::Camera> camera, QWidget *parent)
    : QWidget(parent), _mode(mode), _camera(std::move(camera)) {
  NorvaneStyle::apply(this, std::nullopt);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  const QString title = mode == Mode::photo ? QStringLiteral("Take photo") : QStringLiteral("Record video");
  auto *bar = new TitleBar(title, TitleBar::Leading::back, this);
  connect(bar, &TitleBar::backClicked, this, [this] { PageStack::goBack(this); });
  root->addWidget(bar);

  auto *body = new QVBoxLayout();
  body->setContentsMargins(16, 16, 16, 16);
  body->setSpacing(12);
  _view = new Viewfinder(this);
  body->addWidget(_view, 1);
  _status = new QLabel(this);
  _status->setAlignment(Qt::AlignCenter);
  _status->setWordWrap(true);
  // The style sheet leaves plain labels the widget palette: the look's on-surface colour here.
  QPalette words = _status->palette();
  words.setColor(QPalette::WindowText, NorvaneStyle::themeOf(this).colorScheme.onSurface);
  _status->setPalette(words);
  body->addWidget(_status);
  _shutter = NorvaneStyle::filledButton(
      mode == Mode::photo ? QStringLiteral("Take photo") : QStringLiteral("Start recording"), this);
  _shutter->setMinimumHeight(56);
  auto *row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(_shutter);
  row->addStretch(1);
  body->addLayout(row);
  root->addLayout(body, 1);
  connect(_shutter, &QPushButton::clicked, this, [this] { _shoot(); });

  // Without a usable camera the shutter stays disabled and the camera is released, so the show and
  // hide events, _takePhoto and _toggleRecording all find none and do nothing.
  if (!_camera || !_camera->present()) {
    _status->setText(_camera ? QStringLiteral("No camera was found.")
                             : QStringLiteral("The camera could not be used."));
    _shutter->setEnabled(false);
    _camera.reset();
    return;
  }
  // Each frame goes straight to the viewfinder. The camera's failure notice becomes _fail, which
  // leaves the shutter disabled for the rest of the page's life.
  _camera->setNotices([this](const QImage &frame) { static_cast<Viewfinder *>(_view)->setFrame(frame); },
                      [this] { _fail(QStringLiteral("The camera could not be used.")); });
}

CameraCapturePage::~CameraCapturePage() {
  _camera.reset(); // stops a recording still running
  // _file is empty once _answer has handed it over, so only a capture never answered is deleted
  // here.
  _dropFile();
}

QString CameraCapturePage::statusText() const {
  return _status->text();
}

void CameraCapturePage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (_camera)
    _camera->start();
}

void CameraCapturePage::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  // A running recording keeps the camera on while the page is hidden; the camera is stopped only
  // when not recording.
  if (_camera && !_recording)
    _camera->stop();
}

void CameraCapturePage::_shoot() {
  // _busy is true while a photo or a stopping recording waits, so a press during that wait is
  // ignored. Starting a recording leaves _busy false, so the next press reaches the stop branch.
  if (_busy)
    return;
  startDetached(_mode == Mode::photo ? _takePhoto() : _toggleRecording(), "taking a photo or video");
}

// Clearing _busy also ends a photo wait at its next check. The partly written file is deleted.
void CameraCapturePage::_fail(const QString &sentence) {
  _status->setText(sentence);
  _busy = false;
  _recording = false;
  _shutter->setEnabled(false);
  _dropFile();
}

void CameraCapturePage::_dropFile() {
  // std::exchange empties _file before the removal, so a later call finds nothing to remove again.
  removeQuietly(std::exchange(_file, QString()));
}

void CameraCapturePage::_answer(const QString &file) {
  // Once cleared, the destructor's _dropFile no longer deletes the answered file.
  _file.clear(); // the caller's now
  if (PageStack *stack = PageStack::of(this))
    stack->answer(this, QVariant(file));
}

QCoro::Task<> CameraCapturePage::_takePhoto() {
  if (!_camera || !_camera->readyForPhoto())
    co_return;
  _busy = true;
  _shutter->setEnabled(false);
  // self becomes null if the page is destroyed during one of the awaits below; nothing of the page
  // is touched after that.
  QPointer<CameraCapturePage> self(this);
  try {
    _file = FileSystem::createUniqueFile(AppFolders::privateTemp(), QStringLiteral("capture-"),
                                         QStringLiteral(".jpg"));
  } catch (const std::exception &) {
    _fail(QStringLiteral("The photo could not be saved."));
    co_return;
  }
  // Shared with the connection, which may outlive this wait.
  auto answer = std::make_shared<std::optional<QString>>();
  _camera->takePhoto(_file, [answer](const QString &fileName) { *answer = fileName; });
  // The wait ends after 500 rounds of 20 ms, or sooner when the page is gone, the callback has
  // given a name, or _fail has cleared _busy. A missing name or an empty file afterwards counts as
  // failure.
  for (int i = 0; i < 500 && self && !*answer && _busy; ++i) {
    auto pause = QCoro::sleepFor(20ms);
    co_await std::move(pause);
  }
  if (!self)
    co_return;
  const std::optional<QString> saved = *answer;
  if (!saved || QFileInfo(*saved).size() <= 0) {
    _fail(QStringLiteral("The photo could not be saved."));
    co_return;
  }
  // The camera may save under another name than the one asked for; the requested file is then
  // removed and the saved one kept.
  if (*saved != _file) {
    removeQuietly(_file);
    _file = *saved;
  }
  _busy = false;
  _answer(_file);
}

QCoro::Task<> CameraCapturePage::_toggleRecording() {
  if (!_camera || _mode != Mode::video)
    co_return;
  QPointer<CameraCapturePage> self(this);
  // First press: create the file, start recording and return at once, with _busy still false so
  // the next press stops the recording.
  if (!_recording) {
    try {
      _file = FileSystem::createUniqueFile(AppFolders::privateTemp(), QStringLiteral("capture-"),
                                           QStringLiteral(".mp4"));
    } catch (const std::exception &) {
      _fail(QStringLiteral("The video could not be saved."));
      co_return;
    }
    _camera->startRecording(_file);
    _recording = true;
    _shutter->setText(QStringLiteral("Stop recording"));
    _status->setText(QStringLiteral("Recording"));
    co_return;
  }
  _busy = true;
  _shutter->setEnabled(false);
  // This only asks the recorder to stop; the loop below waits up to about ten seconds for it to
  // report that it has stopped.
  _camera->stopRecording();
  // The page owns the camera: while it lives, so does the recorder polled here.
  for (int i = 0; i < 500 && self && !_camera->recordingStopped(); ++i) {
    auto pause = QCoro::sleepFor(20ms);
    co_await std::move(pause);
  }
  if (!self)
    co_return;
  _recording = false;
  const QString actual = _camera->recordedFile();
  // An empty recordedFile keeps the requested path; another name replaces it and the requested
  // file is removed.
  if (!actual.isEmpty() && actual != _file) {
    removeQuietly(_file);
    _file = actual;
  }
  // A failure reported by the recorder, or a missing or empty file, ends in _fail, which deletes
  // the file.
  if (_camera->recordingFailed() || QFileInfo(_file).size() <= 0) {
    _fail(QStringLiteral("The video could not be saved."));
    co_return;
  }
  _busy = false;
  _answer(_file);
}

// Answers none when from is on no page stack, when the page is left with back, or when it answers
// an empty string. A null kit hands the page no camera, which shows "The camera could not be
// used.".
QCoro::Task<std::optional<QString>> captureWithCamera(QWidget *from, CameraCapturePage::Mode mode) {
  PageStack *stack = PageStack::of(from);
  if (!stack)
    co_return std::nullopt;
  mediakit::Kit *kit = mediakit::load();
  auto *page =
      new CameraCapturePage(mode, kit ? kit->makeCamera(mode == CameraCapturePage::Mode::video) : nullptr);
  auto pushed = stack->pushForResult(page);
  const std::optional<QVariant> answer = co_await std::move(pushed);
  if (!answer || answer->toString().isEmpty())
    co_return std::nullopt;
  co_return answer->toString();
}
