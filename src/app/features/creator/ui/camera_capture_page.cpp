#include "features/creator/ui/camera_capture_page.h"

#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/detached_task.h"
#include "shared/platform/file_system.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/title_bar.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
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
    const QSize fitted = _image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect box(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, _image);
  }

private:
  QImage _image;
};

void removeQuietly(const QString &path) {
  if (!path.isEmpty())
    QFile::remove(path);
}

} // namespace

CameraCapturePage::CameraCapturePage(Mode mode, QCameraDevice device, QWidget *parent)
    : QWidget(parent), _mode(mode), _device(std::move(device)) {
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

  if (_device.isNull()) {
    _status->setText(QStringLiteral("No camera was found."));
    _shutter->setEnabled(false);
    return;
  }
  _session = new QMediaCaptureSession(this);
  _camera = new QCamera(_device, this);
  _session->setCamera(_camera);
  _sink = new QVideoSink(this);
  _session->setVideoSink(_sink);
  connect(_sink, &QVideoSink::videoFrameChanged, this,
          [this](const QVideoFrame &frame) { static_cast<Viewfinder *>(_view)->setFrame(frame.toImage()); });
  connect(_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &) {
    if (error != QCamera::NoError)
      _fail(QStringLiteral("The camera could not be used."));
  });
  if (mode == Mode::photo) {
    _imageCapture = new QImageCapture(this);
    _imageCapture->setFileFormat(QImageCapture::JPEG);
    _session->setImageCapture(_imageCapture);
  } else {
    if (!QMediaDevices::defaultAudioInput().isNull())
      _session->setAudioInput(new QAudioInput(_session));
    _recorder = new QMediaRecorder(this);
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    _recorder->setMediaFormat(format);
    _recorder->setQuality(QMediaRecorder::HighQuality);
    _session->setRecorder(_recorder);
  }
}

CameraCapturePage::~CameraCapturePage() {
  if (_recorder && _recorder->recorderState() != QMediaRecorder::StoppedState)
    _recorder->stop();
  if (_camera)
    _camera->stop();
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
  if (_camera && !_recording)
    _camera->stop();
}

void CameraCapturePage::_shoot() {
  if (_busy)
    return;
  startDetached(_mode == Mode::photo ? _takePhoto() : _toggleRecording(), "taking a photo or video");
}

void CameraCapturePage::_fail(const QString &sentence) {
  _status->setText(sentence);
  _busy = false;
  _recording = false;
  _shutter->setEnabled(false);
  _dropFile();
}

void CameraCapturePage::_dropFile() {
  removeQuietly(std::exchange(_file, QString()));
}

void CameraCapturePage::_answer(const QString &file) {
  _file.clear(); // the caller's now
  if (PageStack *stack = PageStack::of(this))
    stack->answer(this, QVariant(file));
}

QCoro::Task<> CameraCapturePage::_takePhoto() {
  if (!_imageCapture || !_imageCapture->isReadyForCapture())
    co_return;
  _busy = true;
  _shutter->setEnabled(false);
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
  connect(
      _imageCapture, &QImageCapture::imageSaved, this,
      [answer](int, const QString &fileName) { *answer = fileName; }, Qt::SingleShotConnection);
  _imageCapture->captureToFile(_file);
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
  if (*saved != _file) {
    removeQuietly(_file);
    _file = *saved;
  }
  _busy = false;
  _answer(_file);
}

QCoro::Task<> CameraCapturePage::_toggleRecording() {
  if (!_recorder)
    co_return;
  QPointer<CameraCapturePage> self(this);
  QPointer<QMediaRecorder> recorder = _recorder;
  if (!_recording) {
    try {
      _file = FileSystem::createUniqueFile(AppFolders::privateTemp(), QStringLiteral("capture-"),
                                           QStringLiteral(".mp4"));
    } catch (const std::exception &) {
      _fail(QStringLiteral("The video could not be saved."));
      co_return;
    }
    _recorder->setOutputLocation(QUrl::fromLocalFile(_file));
    _recorder->record();
    _recording = true;
    _shutter->setText(QStringLiteral("Stop recording"));
    _status->setText(QStringLiteral("Recording"));
    co_return;
  }
  _busy = true;
  _shutter->setEnabled(false);
  recorder->stop();
  for (int i = 0; i < 500 && recorder && recorder->recorderState() != QMediaRecorder::StoppedState; ++i) {
    auto pause = QCoro::sleepFor(20ms);
    co_await std::move(pause);
  }
  if (!self || !recorder)
    co_return;
  _recording = false;
  const QString actual = recorder->actualLocation().toLocalFile();
  if (!actual.isEmpty() && actual != _file) {
    removeQuietly(_file);
    _file = actual;
  }
  if (recorder->error() != QMediaRecorder::NoError || QFileInfo(_file).size() <= 0) {
    _fail(QStringLiteral("The video could not be saved."));
    co_return;
  }
  _busy = false;
  _answer(_file);
}

QCoro::Task<std::optional<QString>> captureWithCamera(QWidget *from, CameraCapturePage::Mode mode) {
  PageStack *stack = PageStack::of(from);
  if (!stack)
    co_return std::nullopt;
  auto *page = new CameraCapturePage(mode, QMediaDevices::defaultVideoInput());
  auto pushed = stack->pushForResult(page);
  const std::optional<QVariant> answer = co_await std::move(pushed);
  if (!answer || answer->toString().isEmpty())
    co_return std::nullopt;
  co_return answer->toString();
}
