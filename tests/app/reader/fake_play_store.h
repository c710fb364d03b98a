#pragma once
// A play store for tests: a tale in memory, media reads that wait while their page is held,
// and counts of what the play asked.

#include "features/reader/play_session.h"
#include "shared/platform/wake_signal.h"

#include <QCoroSignal>
#include <QObject>
#include <QSet>
#include <stdexcept>

// Answers each media read when the test opens the page's gate; pages not held answer at once.
class FakePlayStore : public PlayStore {
public:
  Tale tale;
  QSet<QString> held;
  std::optional<QString> failLoad;    // load throws this TaleFileException message
  std::optional<QString> failMediaOf; // readSceneMedia of this page throws
  bool failClose = false;
  int opens = 0;
  int closes = 0;
  QStringList mediaReads;

  void open(const QString &pageId) {
    held.remove(pageId);
    // Wakes every waiting read; each checks its own page.
    _gate.wake();
  }

  QCoro::Task<> openForPlay(QString) override {
    ++opens;
    co_return;
  }
  QCoro::Task<SavedTale> load(QString) override {
    if (failLoad)
      throw TaleFileException(*failLoad);
    co_return SavedTale{tale, std::nullopt, {}};
  }
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString, TaleScene scene) override {
    mediaReads.append(scene.id);
    while (held.contains(scene.id)) {
      auto opening = qCoro(&_gate, &WakeSignal::woken);
      co_await std::move(opening);
    }
    if (failMediaOf == scene.id)
      throw TaleFileException(QStringLiteral("Missing file for assets/") + scene.id + ".png.");
    QMap<QString, QByteArray> media{{QStringLiteral("assets/") + scene.id + ".png", scene.id.toUtf8()}};
    if (scene.audio)
      media.insert(*scene.audio, QByteArrayLiteral("sound of ") + scene.id.toUtf8());
    co_return media;
  }
  QCoro::Task<std::optional<QString>> videoFile(QString, TaleScene scene) override {
    co_return scene.video ? std::optional<QString>(QStringLiteral("/tmp/") + scene.id + ".mp4")
                          : std::nullopt;
  }
  QCoro::Task<> closePlay() override {
    ++closes;
    if (failClose)
      throw std::runtime_error("close failed");
    co_return;
  }

private:
  WakeSignal _gate;
};

inline TaleScene playPage(const QString &id, QList<TaleChoice> choices = {},
                          std::optional<QString> next = std::nullopt) {
  TaleScene scene;
  scene.id = id;
  scene.kind = QStringLiteral("text");
  scene.choices = std::move(choices);
  scene.next = std::move(next);
  return scene;
}

// s1 (video) -> s2 by next; s2 asks: on to s3, or again to s2 itself; s3 -> s4 by next;
// s4 has a back-to button "Home" to s5; s5 -> s3 by next, so s3 has two ways in.
inline Tale playTale() {
  Tale tale;
  tale.id = QStringLiteral("t1");
  tale.start = QStringLiteral("s1");
  tale.scenes = {playPage("s1", {}, "s2"), playPage("s2", {{"On", "s3"}, {"Again", "s2"}}),
                 playPage("s3", {}, "s4"), playPage("s4"), playPage("s5", {}, "s3")};
  tale.scenes[0].kind = QStringLiteral("media");
  tale.scenes[0].video = QStringLiteral("assets/s1.mp4");
  tale.scenes[3].backToText = QStringLiteral("Home");
  tale.scenes[3].backToNext = QStringLiteral("s5");
  return tale;
}
