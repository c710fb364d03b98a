// A photo and a sound picked in the page editor travel the whole road into a real tale
// store, on the app root's own roads: home, the creator's list, the tale editor, the page
// editor with the desktop's media services (with scripted file pickers), the real photo
// preparation, the editing session's pending media, and the pack when the editor leaves.
#include "../../tale/test_tale_store_fixture.h"

#include "app.h"
#include "features/creator/ui/creator_tale_list.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "features/home/ui/home_screen.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale_store.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/library_source.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

template <typename F> bool spinUntil(F done, int rounds = 500) {
  for (int i = 0; i < rounds && !done(); ++i)
    QTest::qWait(10);
  return done();
}

QPushButton *buttonNamed(QWidget *root, const QString &text) {
  for (QPushButton *b : root->findChildren<QPushButton *>())
    if (b->text() == text && b->isVisibleTo(root))
      return b;
  return nullptr;
}

class ScriptedPickers final : public FilePickers {
public:
  QHash<MediaPickKind, QString> answers;
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> pickMedia(MediaPickKind kind) override {
    if (!answers.contains(kind))
      co_return std::nullopt;
    const QString answer = answers.value(kind);
    co_return answer;
  }
};

QByteArray jpegOf(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

} // namespace

class TestPageMediaJourney : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void pickedMediaReachTheTaleFile() {
    StoreFixture fx;
    auto store = fx.store();
    TaleScene photoPage = page(QStringLiteral("s3"));
    photoPage.kind = QStringLiteral("media");
    photoPage.image = QStringLiteral("assets/s3.jpg"); // as a copied tale may carry it
    const Tale tale =
        makeTale(QStringLiteral("t1"), QStringLiteral("River"), {page(QStringLiteral("s1")), photoPage});
    writeTaleFile(fx.inTales(QStringLiteral("t1.nvq")), tale,
                  {{QStringLiteral("assets/s3.jpg"), jpegOf({64, 48})}}, fx.work(QStringLiteral("scratch")));

    auto pickers = std::make_shared<ScriptedPickers>();
    const QString holiday = fx.work(QStringLiteral("holiday.jpg"));
    writeBytes(holiday, jpegOf({2400, 1200}));
    const QString song = fx.work(QStringLiteral("Song.MP3"));
    // A tagged MP3: the artist's tag stays behind, the frames reach the tale.
    const QByteArray frames = QByteArray("\xFF\xFB\x90\x64") + "a little song";
    writeBytes(song, QByteArray("ID3\x03\0\0\0\0\0\x0A", 10) + "TPE1Artist" + frames);
    pickers->answers.insert(MediaPickKind::image, holiday);
    pickers->answers.insert(MediaPickKind::audio, song);
    FilePickers::install(pickers);

    // The app root over this library; the start-up's own work stays quiet.
    engine::Messenger messenger;
    AppServices services;
    services.taleStore = librarySource(store);
    HomeStartupServices quiet;
    quiet.importFile = [](QString, QString) -> QCoro::Task<QString> { co_return QString(); };
    quiet.sweepLeftovers = []() -> QCoro::Task<> { co_return; };
    quiet.libraryChanged = [] {};
    quiet.holdsTaleLink = [](const QString &) { return false; };
    quiet.programVersion = [] { return QStringLiteral("1.1.0"); };
    quiet.handOffFile = [&fx] { return fx.work(QStringLiteral("no-hand-off.txt")); };
    quiet.privateFolder = [&fx] { return fx.temp(); };
    services.startup = quiet;
    Preferences::instance().setBool(QStringLiteral("norvane_other_apps_seen"), true);
    NorvaneStyle::loadFonts();
    NorvaneApp app(messenger, std::move(services));
    app.resize(800, 600);
    HomeScreen *home = app.start();
    app.show();
    QApplication::setActiveWindow(&app);

    // Creator, the tale's card, its media page.
    QTest::mouseClick(home->findChild<QPushButton *>(QStringLiteral("CreatorButton")), Qt::LeftButton);
    TaleListCard *card = nullptr;
    QVERIFY(spinUntil([&] {
      auto *list = qobject_cast<CreatorTaleListScreen *>(app.top());
      card = nullptr;
      if (list)
        for (TaleListCard *c : list->findChildren<TaleListCard *>())
          if (c->title() == QStringLiteral("River") && c->isVisible())
            card = c;
      return card != nullptr;
    }));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() / 2));
    TaleEditorScreen *tales = nullptr;
    QVERIFY(spinUntil([&] {
      tales = qobject_cast<TaleEditorScreen *>(app.top());
      return tales && tales->tiles().size() == 2 && tales->tiles()[1]->isVisible();
    }));
    QTest::mouseClick(tales->tiles()[1], Qt::LeftButton, {}, QPoint(tales->tiles()[1]->width() / 2, 6));
    QVERIFY(spinUntil([&] { return qobject_cast<PageEditorScreen *>(app.top()) != nullptr; }));
    auto *screen = qobject_cast<PageEditorScreen *>(app.top());
    QCOMPARE(screen->form().scene().id, QStringLiteral("s3"));

    QPushButton *replace = buttonNamed(screen, QStringLiteral("Replace"));
    QVERIFY(replace);
    for (QAction *action : replace->menu()->actions())
      if (action->text() == QStringLiteral("Pick photo"))
        action->trigger();
    QVERIFY(spinUntil([&] { return screen->form().scene().image == QStringLiteral("assets/s3.png"); }));
    QTest::mouseClick(buttonNamed(screen, QStringLiteral("Pick audio")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return screen->form().scene().audio == QStringLiteral("assets/s3.mp3"); }));

    // Leaving the page stores it; leaving the tale packs it.
    (void)app.back();
    QVERIFY(spinUntil([&] { return app.top() == tales && !tales->session()->editing(); }));
    // A person sees the tale editor before leaving it too: a back asked while the page
    // editor still leaves is dropped.
    QVERIFY(spinUntil([&] { return app.takesBack(); }, 2000));
    (void)app.back();
    QVERIFY(spinUntil([&] { return qobject_cast<CreatorTaleListScreen *>(app.top()) != nullptr; }, 2000));
    FilePickers::install(nullptr);

    const SavedTale saved = awaitTask(store->load(QStringLiteral("t1")));
    const TaleScene stored = saved.tale.scenes.at(1);
    QCOMPARE(stored.image, std::optional<QString>(QStringLiteral("assets/s3.png")));
    QCOMPARE(stored.audio, std::optional<QString>(QStringLiteral("assets/s3.mp3")));
    const std::optional<QByteArray> png =
        awaitTask(store->readAsset(QStringLiteral("t1"), QStringLiteral("assets/s3.png")));
    QVERIFY(png);
    QBuffer pngBuffer(const_cast<QByteArray *>(&*png));
    QImageReader reader(&pngBuffer);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(1920, 960)); // shrunk to the first width tried
    QCOMPARE(awaitTask(store->readAsset(QStringLiteral("t1"), QStringLiteral("assets/s3.mp3"))),
             std::optional<QByteArray>(frames));
    QCOMPARE(awaitTask(store->pendingPaths(QStringLiteral("t1"))), QStringList());
  }
};

QTEST_MAIN(TestPageMediaJourney)
#include "test_page_media_journey.moc"
