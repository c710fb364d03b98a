// The start-up benchmark's baseline: a plain Qt Widgets window that shows what the home
// screen shows at 1280x720 (its texts in the app's fonts, the home picture, two buttons
// and the version row), built the straightforward way with no app module, engine or
// start-up work. It prints "norvane: first-frame <ms>" once its first expose has been
// painted, as the program does in trace mode.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

namespace {

// Makes a centred label with the given pixel size and weight (400 regular, 700 bold). It has no
// parent until a layout puts it in the window, which then owns it.
QLabel *text(const QString &words, int pixelSize, int weight = 400) {
  auto *label = new QLabel(words);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Each role button uses an 18 px demi-bold font and is at least 64 px tall.
QPushButton *role(const QString &words) {
  auto *button = new QPushButton(words);
  QFont font = button->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  button->setFont(font);
  button->setMinimumHeight(64);
  return button;
}

// Watches the window's native QWindow for its first expose and then prints the time since the
// start of main.
class FirstFrame : public QObject {
public:
  explicit FirstFrame(QElapsedTimer &clock) : _clock(clock) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The cast holds only because the filter is installed on windowHandle(). It fires on the first
    // expose that leaves the window visible. The filter then removes itself, so later exposes
    // print nothing. The print is queued, so it runs after the expose has been handled and
    // painted.
    if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(
          this,
          [this] {
            std::printf("norvane: first-frame %lld\n", static_cast<long long>(_clock.elapsed()));
            std::fflush(stdout);
          },
          Qt::QueuedConnection);
    }
    // Returning false lets the expose event through, so the window still paints.
    return false;
  }

private:
  QElapsedTimer &_clock;
};

} // namespace

int main(int argc, char **argv) {
  // The clock starts before QApplication exists, so the figure also covers application start-up
  // and font loading.
  QElapsedTimer clock;
  clock.start();
  QApplication app(argc, argv);
  // All four faces are registered so bold and italic text comes from the same family. Only the
  // regular face sets the application's default family. If that face fails to load (id below 0),
  // the default font stays.
  for (const char *face : {"400Regular", "400Regular_Italic", "700Bold", "700Bold_Italic"}) {
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral(NORVANE_SOURCE_DIR "/assets/fonts/AtkinsonHyperlegible_%1.ttf")
            .arg(QLatin1String(face)));
    if (id >= 0 && qstrcmp(face, "400Regular") == 0) {
      QFont font = QApplication::font();
      font.setFamily(QFontDatabase::applicationFontFamilies(id).value(0));
      QApplication::setFont(font);
    }
  }

  QWidget window;
  window.setWindowTitle(QStringLiteral("Norvane Varev"));
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(0x1A, 0x12, 0x0B));
  palette.setColor(QPalette::WindowText, QColor(0xF3, 0xE6, 0xD0));
  window.setPalette(palette);
  window.setAutoFillBackground(true);

  auto *column = new QVBoxLayout(&window);
  column->setContentsMargins(24, 12, 24, 12);
  column->addStretch(1);
  column->addWidget(text(QStringLiteral("Norvane Varev"), 28, 700));
  QImageReader reader(QStringLiteral(NORVANE_SOURCE_DIR "/assets/home/home.jpg"));
  // The width of 100000 never limits the fit, so the height decides the size. A 1000x700 image is
  // read as 200x140.
  reader.setScaledSize(reader.size().scaled(QSize(100000, 140), Qt::KeepAspectRatio));
  auto *picture = new QLabel;
  picture->setPixmap(QPixmap::fromImage(reader.read()));
  picture->setAlignment(Qt::AlignCenter);
  column->addWidget(picture);
  column->addWidget(text(QStringLiteral("Who is this phone for?"), 16));
  auto *roles = new QHBoxLayout;
  roles->setSpacing(16);
  auto *left = new QVBoxLayout;
  left->addWidget(role(QStringLiteral("Creator")));
  left->addWidget(text(QStringLiteral("Make a tale"), 15));
  auto *right = new QVBoxLayout;
  right->addWidget(role(QStringLiteral("Reader")));
  right->addWidget(text(QStringLiteral("Play a tale"), 15));
  roles->addLayout(left, 1);
  roles->addLayout(right, 1);
  column->addLayout(roles);
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(text(QStringLiteral("1.1.0+113"), 14));
  for (const char *tip : {"About Norvane Varev", "Settings"}) {
    auto *button = new QToolButton;
    button->setToolTip(QString::fromLatin1(tip));
    button->setMinimumSize(36, 36);
    row->addWidget(button);
  }
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);

  window.move(10, 10);
  window.resize(1280, 720);
  // winId() creates the native window now, so windowHandle() is not null when the filter is
  // installed before show().
  window.winId();
  // firstFrame lives until exec() returns, and its queued lambda relies on it.
  FirstFrame firstFrame(clock);
  window.windowHandle()->installEventFilter(&firstFrame);
  window.show();
  return app.exec();
}
