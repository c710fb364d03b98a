// Page stage paint cost and word fitting, each beside a bare baseline in the same run:
// a 10-choice page with fitted words and a 1080p video frame against one
// QPainter::drawImage of a 1080p frame at the same size; FitMessageText on 2,000
// characters against the same text laid out once by QTextLayout.

#include "features/reader/fit_message_text.h"
#include "features/reader/ui/reader_stage.h"
#include "shared/text/text_measurer.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// A video player that always has one decoded 1080p frame, as the real one keeps it.
class FramePlayer final : public StageVideoPlayer {
public:
  explicit FramePlayer(QImage frame) : _frame(std::move(frame)) {}
  QCoro::Task<bool> initialize() override { co_return true; }
  bool isInitialized() const override { return true; }
  bool isPlaying() const override { return true; }
  qint64 duration() const override { return 10000; }
  qint64 position() const override { return 1000; }
  QSize size() const override { return _frame.size(); }
  bool reachedEnd() const override { return false; }
  void play() override {}
  void pause() override {}
  void seek(qint64) override {}
  void setVolume(double) override {}
  void setLooping(bool) override {}
  bool paintFrame(QPainter &painter, const QRectF &target) const override {
    painter.drawImage(target, _frame);
    return true;
  }

private:
  QImage _frame;
};

class BenchServices final : public StageMediaServices {
public:
  explicit BenchServices(QImage frame) : _frame(std::move(frame)) {}
  StageVideoPtr makeVideo(const QString &) override {
    auto *p = new FramePlayer(_frame);
    emitLater(p);
    return StageVideoPtr(p);
  }
  StageAudioPtr makeAudio() override { return {}; }
  QCoro::Task<std::optional<QString>> writeVideoFile(QString, QByteArray) override {
    co_return QStringLiteral("frame");
  }

private:
  static void emitLater(FramePlayer *p) {
    QMetaObject::invokeMethod(
        p, [p] { emit p->changed(); }, Qt::QueuedConnection);
  }
  QImage _frame;
};

QImage frame1080() {
  QImage image(1920, 1080, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 1920, 1080);
  g.setColorAt(0, QColor(0x204060));
  g.setColorAt(1, QColor(0xD09050));
  p.fillRect(image.rect(), g);
  return image;
}

// The best of several rounds: other work on the machine only ever adds time.
double perRunMs(int runs, const std::function<void()> &fn) {
  fn(); // warm caches
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < runs; ++i)
      fn();
    best = std::min(best, double(t.nsecsElapsed()) / 1e6 / runs);
  }
  return best;
}

// Several jobs measured in turns, so a busy moment on the machine weighs on all alike;
// each gets its best round.
QList<double> interleavedMs(int runs, const QList<std::function<void()>> &jobs) {
  QList<double> best(jobs.size(), 1e300);
  for (const auto &job : jobs)
    job(); // warm caches
  for (int round = 0; round < 7; ++round) {
    for (qsizetype j = 0; j < jobs.size(); ++j) {
      QElapsedTimer t;
      t.start();
      for (int i = 0; i < runs; ++i)
        jobs[j]();
      best[j] = std::min(best[j], double(t.nsecsElapsed()) / 1e6 / runs);
    }
  }
  return best;
}

void row(const char *what, double ms, double baseMs) {
  std::printf("%-46s %8.3f ms   baseline %8.3f ms   ratio %5.2fx\n", what, ms, baseMs, ms / baseMs);
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  NorvaneStyle::loadFonts();
  const QSize window(1280, 720);
  const QImage frame = frame1080();
  BenchServices services(frame);
  QImage canvas(window, QImage::Format_RGB32);
  const int runs = 40;

  const auto bareFrame = [&] {
    QPainter p(&canvas);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(window)), frame);
  };

  // A text page with 10 choices over a 1080p frame: words fitted, two columns of buttons.
  ReaderStage choices(nullptr, &services);
  choices.resize(window);
  ReaderStageFields f;
  f.scene.id = QStringLiteral("s1");
  f.scene.kind = QStringLiteral("text");
  f.scene.text =
      QStringLiteral("The owl called from the dark wood, and the path split ten ways under the moon.");
  f.scene.video = QStringLiteral("assets/s1.mp4");
  f.media.insert(*f.scene.video, "v");
  for (int i = 0; i < 10; ++i)
    f.scene.choices.append({QStringLiteral("Follow path number %1").arg(i + 1), QStringLiteral("s2")});
  f.onLeave = [] {};
  f.onNext = [] {};
  f.onBack = [] {};
  choices.setFields(f);
  choices.show();
  for (int i = 0; i < 20 && !choices.media().videoSize(); ++i)
    QApplication::processEvents();

  // A media page that only shows its 1080p frame (and its chrome).
  ReaderStage video(nullptr, &services);
  video.resize(window);
  ReaderStageFields v = f;
  v.scene.kind = QStringLiteral("media");
  v.scene.text.clear();
  v.scene.choices.clear();
  video.setFields(v);
  video.show();
  for (int i = 0; i < 20 && !video.media().videoSize(); ++i)
    QApplication::processEvents();
  const QList<double> paints =
      interleavedMs(runs, {bareFrame, [&] { choices.render(&canvas); }, [&] { video.render(&canvas); }});
  const double bare = paints[0];
  const double choicesMs = paints[1];
  const double videoMs = paints[2];

  // FitMessageText on 2,000 characters against one QTextLayout pass over the same text.
  QString text;
  while (text.size() < 2000)
    text += QStringLiteral("the fox ran over the hill and into the wood ");
  text.truncate(2000);
  NorvaneTextStyle style = NorvaneTheme::dark().textTheme.bodyLarge.withWeight(600).withHeight(1.15);
  const QRectF box(0, 0, 1280 - 144, 720 - 24);
  double fitted = 0;
  const double fitMs = perRunMs(4, [&] {
    FitMessageText fit{text, style};
    fitted = fit.fit(FontTextMeasurer::instance(), box).fontSize;
  });
  const double layoutMs = perRunMs(4, [&] {
    NorvaneTextStyle s = style;
    s.size = fitted;
    QTextLayout layout(text, FontTextMeasurer::font(s));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
      line.setLineWidth(box.width());
    layout.endLayout();
  });

  std::printf("Page stage at %dx%d, best of 7 interleaved rounds of %d paints (goal: stage paint <= 1.5x the "
              "bare frame)\n",
              window.width(), window.height(), runs);
  row("10-choice text page over a 1080p frame", choicesMs, bare);
  row("media page with a 1080p frame", videoMs, bare);
  std::printf("\nFitMessageText on 2,000 characters (goal: under one 60 Hz frame, 16.7 ms)\n");
  row("fit (font size found: see below)", fitMs, layoutMs);
  std::printf("  fitted font size %.2f px\n", fitted);
  return 0;
}
