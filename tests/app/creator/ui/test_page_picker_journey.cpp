// The page picker on the app root's own roads: a choice's target field and the page list
// it opens show a video page by its video's still, the one the tale editor's row of that
// page shows, from the same library. Only the making of stills (the host's media channel)
// is stood in for.
#include "../../tale/test_tale_store_fixture.h"

#include "features/creator/ui/creator_tale_list.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/page_picker.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "features/creator/ui/tale_page_tile.h"
#include "features/creator/ui/video_frame_still.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/ui/switch_button.h"
#include "support/app_journey.h"

#include <QBuffer>
#include <QImage>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>

using journey::click;

namespace {

constexpr int kWaitMs = 10000;

class NoPickers final : public FilePickers {
public:
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override { co_return std::nullopt; }
};

// The video's still: red on the left, blue on the right.
QByteArray stillBytes() {
  QImage image(160, 90, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 30));
  for (int y = 0; y < image.height(); ++y)
    for (int x = image.width() / 2; x < image.width(); ++x)
      image.setPixelColor(x, y, QColor(30, 40, 210));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

// A picture shows that still: reddish at the left of its middle, bluish at the right.
bool showsTheStill(const QImage &picture) {
  if (picture.isNull())
    return false;
  const int y = picture.height() / 2;
  const QColor left = picture.pixelColor(picture.width() / 4, y);
  const QColor right = picture.pixelColor(picture.width() * 3 / 4, y);
  return left.red() > left.blue() + 80 && right.blue() > right.red() + 80;
}

} // namespace

class TestPagePickerJourney : public QObject {
  Q_OBJECT
  journey::AppJourney _journey;

private Q_SLOTS:
  void init() {
    QVERIFY(_journey.setUp(std::make_shared<NoPickers>()));
    _journey.storeSources.videoStills = [](const QString &) -> QCoro::Task<std::optional<QByteArray>> {
      co_return stillBytes();
    };
    _journey.start();
  }

  void cleanup() { _journey.tearDown(); }

  void videoPageShowsItsStill() {
    // The library holds a tale whose second page is a video page.
    const std::shared_ptr<TaleStore> store = _journey.store();
    QVERIFY(store);
    const Tale tale = makeTale(
        QStringLiteral("t1"), QStringLiteral("River"),
        {page(QStringLiteral("s1")), videoPage(QStringLiteral("s2"), QStringLiteral("assets/s2.mp4"))});
    writeTaleFile(store->folder + QStringLiteral("/t1.nvq"), tale,
                  {{QStringLiteral("assets/s2.mp4"), QByteArray("a film's bytes")}},
                  _journey.sandbox->filePath(QStringLiteral("scratch")));

    // Creator, the tale's card: its video page's row shows the still.
    click(_journey.home->findChild<QPushButton *>(QStringLiteral("CreatorButton")));
    TaleListCard *card = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          card = nullptr;
          if (auto *list = _journey.topAs<CreatorTaleListScreen>())
            for (TaleListCard *c : list->findChildren<TaleListCard *>())
              if (c->title() == QStringLiteral("River") && c->isVisible())
                card = c;
          return card != nullptr;
        },
        kWaitMs));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() / 2));
    TaleEditorScreen *tales = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          tales = _journey.topAs<TaleEditorScreen>();
          return tales && tales->tiles().size() == 2 && tales->tiles()[1]->isVisible();
        },
        kWaitMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
          VideoFrameStill *still = tales->tiles()[1]->thumb()->videoStill();
          return still && showsTheStill(still->grab().toImage());
        },
        kWaitMs));

    // The first page's editor, its choices on: the target field shows the video page.
    TalePageTile *first = tales->tiles()[0];
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, 6));
    PageEditorScreen *editor = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          editor = _journey.topAs<PageEditorScreen>();
          return editor && editor->isVisible() && editor->form().scene().id == QStringLiteral("s1");
        },
        kWaitMs));
    NorvaneSwitch *choices = nullptr;
    for (NorvaneSwitch *box : editor->findChildren<NorvaneSwitch *>())
      if (box->text() == QStringLiteral("Choices"))
        choices = box;
    QVERIFY(choices);
    editor->findChild<QScrollArea *>()->ensureWidgetVisible(choices);
    click(choices);
    PagePicker *picker = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (PagePicker *p : editor->findChildren<PagePicker *>())
            if (p->isVisible() && p->shownId() == QStringLiteral("s2"))
              picker = p;
          return picker != nullptr;
        },
        kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return showsTheStill(picker->icon().pixmap(64, 64).toImage()); }, kWaitMs));

    // The list it opens shows the same still on the video page's row.
    editor->findChild<QScrollArea *>()->ensureWidgetVisible(picker);
    click(picker);
    auto *pick = _journey.waitTop<PagePickList>(kWaitMs);
    QVERIFY(pick);
    QCOMPARE(pick->list()->count(), 1);
    QVERIFY(QTest::qWaitFor(
        [&] { return showsTheStill(pick->list()->item(0)->icon().pixmap(64, 64).toImage()); }, kWaitMs));
  }
};

QTEST_MAIN(TestPagePickerJourney)
#include "test_page_picker_journey.moc"
