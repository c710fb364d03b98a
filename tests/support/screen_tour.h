#pragma once
// A walk over the app's screens on the app root as the program builds it (home screen
// first), in a sandboxed home: the screen checks (focus walk, accessibility actions,
// contrast) each take the walk once and look at every screen it reaches. Each stop is
// reached the way a person would reach it (a button of the screen before), and left with
// the back action, so the roads between screens are the app's own. A walk may also stop
// at every dialog a screen opens (confirmations, questions, get-a-tale, the send dialogs,
// the page summary, messages), each opened as its screen opens it and dismissed after.

#include "app.h"
#include "features/creator/ui/creator_tale_list.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/paths_screen.h"
#include "features/creator/ui/send_dialogs.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "features/home/ui/app_help_ui.h"
#include "features/home/ui/home_screen.h"
#include "features/home/ui/settings_screen.h"
#include "features/reader/ui/reader_flow.h"
#include "features/reader/ui/reader_play_screen.h"
#include "features/reader/ui/reader_stage.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/reader/ui/reader_visit_screen.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale_store.h"
#include "features/tale/ui/device_downloads.h"
#include "features/tale/ui/example_tales.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/detached_task.h"
#include "shared/platform/preferences.h"
#include "shared/theme/norvane_themes.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/program_sandbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>
#include <memory>

class ScreenTour {
public:
  static constexpr int kWaitMs = 10000;

  // Pickers that answer nothing, except the one answer given for the next pick of a kind of
  // media (the walk's photo and sound): a screen check that presses "Pick photo" again picks
  // nothing.
  class TourPickers final : public FilePickers {
  public:
    QHash<MediaPickKind, QString> once;
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickFile(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickMedia(MediaPickKind kind) override {
      if (!once.contains(kind))
        co_return std::nullopt;
      co_return once.take(kind);
    }
  };

  // Preferences that also show everything stored in them (the settings a control keeps).
  class TourPreferences final : public MemoryPreferences {
  public:
    QMap<QString, QString> stored;
    void setString(const QString &key, const QString &value) override {
      stored.insert(key, value);
      MemoryPreferences::setString(key, value);
    }
    void setBool(const QString &key, bool value) override {
      stored.insert(key, value ? QStringLiteral("true") : QStringLiteral("false"));
      MemoryPreferences::setBool(key, value);
    }
    void remove(const QString &key) override {
      stored.remove(key);
      MemoryPreferences::remove(key);
    }
  };

  // One stop: its name and the screen widget on top of the stack (or, for a dialog, its
  // layer).
  using Visit = std::function<void(const QString &name, QWidget *screen)>;

  // deviceTheme: the device's default tale theme (the lists, Settings and every new tale
  // wear it).
  explicit ScreenTour(QSize size = QSize(800, 600),
                      const std::optional<QString> &deviceTheme = std::nullopt) {
    _sandbox = std::make_unique<ProgramSandbox>();
    if (!_sandbox->isValid())
      return;
    for (const char *name : {"config", "cache", "temp"})
      QDir(_sandbox->path()).mkpath(QString::fromLatin1(name));
    qputenv("XDG_CONFIG_HOME", _sandbox->filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", _sandbox->filePath("cache").toUtf8());
    _prefs = std::make_shared<TourPreferences>();
    // The other-apps card would fetch its listing from the network.
    _prefs->setBool(QStringLiteral("norvane_other_apps_seen"), true);
    if (deviceTheme)
      _prefs->setString(QStringLiteral("reader_interface_theme"), *deviceTheme);
    // The program's list of seams, with the tour's stand-ins.
    AppSeams seams;
    _pickers = std::make_shared<TourPickers>();
    seams.pickers = _pickers;
    seams.preferences = _prefs;
    seams.privateTemp = _sandbox->filePath("temp");
    installAppSeams(seams);
    _messenger = std::make_unique<engine::Messenger>();
    const TaleStore::Sources sources{
        {}, [](const QString &) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }};
    AppServices services{
        oneTaleStore([sources] { return TaleStore::documents(sources); }), std::nullopt, {}, {}, {}, {}};
    // A Wi-Fi send opened by the walk serves on the loopback address only.
    services.wifiShare.address = QHostAddress(QHostAddress::LocalHost);
    services.wifiShare.log = [](const QString &) {};
    _app = std::make_unique<NorvaneApp>(*_messenger, std::move(services));
    _app->resize(size);
    _app->start();
    _app->show();
    QApplication::setActiveWindow(_app.get());
    _ready = QTest::qWaitForWindowExposed(_app.get());
  }

  ~ScreenTour() {
    for (int i = 0; i < 10 && DialogOverlay::top(); ++i) {
      DialogOverlay::top()->finish(DialogOverlay::dismissed);
      QTest::qWait(10);
    }
    _app.reset();
    _messenger.reset();
    installAppSeams({});
    if (_keptDownloads)
      AppFolders::overrideDownloads({});
  }

  // A tale file of that name in the downloads folder, so the get-a-tale dialog lists a
  // row (the bytes are never read by a walk).
  bool keepTaleInDownloads(const QString &name) {
    const QString folder = _sandbox->filePath("downloads");
    if (!QDir().mkpath(folder))
      return false;
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write("not read by the walk") < 0)
      return false;
    AppFolders::overrideDownloads(folder);
    _keptDownloads = true;
    return true;
  }

  bool isReady() const { return _ready; }
  NorvaneApp *app() const { return _app.get(); }
  std::shared_ptr<TourPreferences> preferences() const { return _prefs; }
  QWidget *top() const { return _app->top(); }

  template <typename Screen> Screen *waitFor() {
    Screen *screen = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          screen = qobject_cast<Screen *>(_app->top());
          return screen && screen->isVisible();
        },
        kWaitMs);
    return screen && screen->isVisible() ? screen : nullptr;
  }

  // Presses the control of the top screen with that object name (as a click would).
  bool press(const QString &objectName) {
    QAbstractButton *button = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          button = _app->top() ? _app->top()->findChild<QAbstractButton *>(objectName) : nullptr;
          return button && button->isVisible() && button->isEnabled();
        },
        kWaitMs);
    if (!button || !button->isEnabled())
      return false;
    button->click();
    return true;
  }

  // Clicks the first shown, enabled button of the top screen whose spoken name starts with
  // words ("Delete" finds "Delete First fire").
  bool pressNamed(const QString &words) {
    QAbstractButton *button = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          button = nullptr;
          if (_app->top())
            for (QAbstractButton *b : _app->top()->findChildren<QAbstractButton *>())
              if (b->isVisible() && b->isEnabled() && b->accessibleName().startsWith(words)) {
                button = b;
                break;
              }
          return button != nullptr;
        },
        kWaitMs);
    if (!button)
      return false;
    button->click();
    return true;
  }

  // A dialog stop: open() brings the dialog up as its screen does; once it has settled it
  // is visited, then dismissed (as a tap outside or Escape would) and the walk waits until
  // it is gone. True when it opened and closed.
  bool dialogStop(const QString &name, const std::function<void()> &open, const Visit &visit) {
    DialogOverlay *before = DialogOverlay::top();
    open();
    if (!QTest::qWaitFor(
            [&] {
              DialogOverlay *now = DialogOverlay::top();
              return now && now != before;
            },
            kWaitMs)) {
      qWarning().noquote() << "the dialog" << name << "did not open";
      return false;
    }
    QTest::qWait(60);
    DialogOverlay *layer = DialogOverlay::top();
    // A list of files is visited once its rows are there.
    for (DownloadTaleList *list : layer->findChildren<DownloadTaleList *>())
      if (!QTest::qWaitFor([&] { return !list->loading(); }, kWaitMs))
        qWarning().noquote() << "the file list of" << name << "never loaded";
    _dialogs << name;
    visit(name, layer);
    if (DialogOverlay::top() == layer)
      layer->finish(DialogOverlay::dismissed);
    if (!QTest::qWaitFor([&] { return DialogOverlay::top() == before; }, kWaitMs))
      return false;
    // The answer reaches its asker from the event loop (a back action ends only then).
    QTest::qWait(60);
    return true;
  }

  // The dialogs visited so far.
  QStringList dialogs() const { return _dialogs; }

  // The back action of the top screen; true once the screen below is on top.
  bool back() {
    QWidget *was = _app->top();
    // A person sees the screen before going back again: no quick second press. A back
    // action still ending elsewhere is waited for by the stack itself.
    if (PageStack *stack = PageStack::of(was))
      (void)QTest::qWaitFor([&] { return stack->takesBack() || stack->isHoldingBack(); }, kWaitMs);
    PageStack::goBack(was);
    return QTest::qWaitFor([&] { return _app->top() != was; }, kWaitMs);
  }

  // "New tale" with its title question answered; true once the tale's editor shows.
  bool createTale() {
    if (!press(QStringLiteral("NewTaleButton")))
      return false;
    if (!QTest::qWaitFor([] { return DialogOverlay::top() != nullptr; }, kWaitMs))
      return false;
    if (auto *field = DialogOverlay::top()->findChild<QLineEdit *>())
      field->setText(QStringLiteral("First fire"));
    return answerDialog(QStringLiteral("Create")) && waitFor<TaleEditorScreen>() != nullptr;
  }

  // Leaves the page editor; a page that cannot be kept (no words, no picture) is discarded
  // when the editor asks.
  bool leavePageEditor() {
    QWidget *was = _app->top();
    // Asked while a back action still ends (a question just dismissed), it waits its turn.
    PageStack::goBack(was);
    if (!QTest::qWaitFor([&] { return _app->top() != was || DialogOverlay::top() != nullptr; }, kWaitMs))
      return false;
    if (DialogOverlay::top() && !answerDialog(QStringLiteral("Discard")))
      return false;
    return waitFor<TaleEditorScreen>() != nullptr;
  }

  // On the media page's editor: a photo and a sound picked as a person picks them, "Pick
  // photo" and "Pick audio"; true once the page shows its "Replace" and "Audio" menus.
  bool giveMediaPageItsMedia() {
    const QString photo = _sandbox->filePath("Sky.png");
    QImage sky(64, 48, QImage::Format_RGB32);
    sky.fill(QColor(90, 140, 200));
    if (!sky.save(photo, "PNG"))
      return false;
    const QString sound = _sandbox->filePath("Hum.mp3");
    QFile file(sound);
    if (!file.open(QIODevice::WriteOnly))
      return false;
    file.write(QByteArray("\xFF\xFB\x90\x64") + "a little hum");
    file.close();
    const auto shown = [this](const QString &name) {
      return QTest::qWaitFor(
          [&] {
            if (!_app->top())
              return false;
            for (QAbstractButton *b : _app->top()->findChildren<QAbstractButton *>())
              if (b->isVisible() && b->isEnabled() && b->accessibleName() == name)
                return true;
            return false;
          },
          kWaitMs);
    };
    _pickers->once.insert(MediaPickKind::image, photo);
    if (!pressNamed(QStringLiteral("Pick photo")) || !shown(QStringLiteral("Replace")))
      return false;
    _pickers->once.insert(MediaPickKind::audio, sound);
    return pressNamed(QStringLiteral("Pick audio")) && shown(QStringLiteral("Audio")) &&
           QTest::qWaitFor([] { return DialogOverlay::top() == nullptr; }, kWaitMs);
  }

  // The button of the shown dialog with that text, pressed.
  bool answerDialog(const QString &text) {
    if (!QTest::qWaitFor([] { return DialogOverlay::top() != nullptr; }, kWaitMs))
      return false;
    for (QAbstractButton *b : DialogOverlay::top()->findChildren<QAbstractButton *>())
      if (b->text() == text && b->isVisible()) {
        b->click();
        return true;
      }
    return false;
  }

  // The whole walk: home, help, settings, the reader's list, a tale's overview and its first
  // page played, the creator's list, a new tale's editor, a text page's editor, a media
  // page's editor, empty and then with a photo and a sound picked (its "Replace" and "Audio"
  // menus), and the paths screen.
  // Each screen is visited once it shows and has settled. With dialog, the walk also
  // stops at the dialogs of these screens and comes back to the creator's list, where
  // the new tale's own dialogs (delete, send, Wi-Fi) open.
  void walk(const Visit &visit, const Visit &dialog = {}) {
    const auto settle = [] { QTest::qWait(60); };
    const auto stop = [&](const QString &name, const std::function<void()> &open) {
      if (dialog)
        QVERIFY2(dialogStop(name, open, dialog), qPrintable(name));
    };
    const auto message = [this](const QString &text) {
      return [this, text] { startDetached(showStayMessage(top(), text), "a message of the walk"); };
    };
    QVERIFY(waitFor<HomeScreen>());
    settle();
    visit(QStringLiteral("home"), top());

    QVERIFY(press(QStringLiteral("AboutButton")));
    QVERIFY(waitFor<AppHelpScreen>());
    settle();
    visit(QStringLiteral("help"), top());
    QVERIFY(back());

    QVERIFY(press(QStringLiteral("SettingsButton")));
    auto *settings = waitFor<SettingsScreen>();
    QVERIFY(settings);
    QVERIFY(QTest::qWaitFor([&] { return !settings->logic().state().loading; }, kWaitMs));
    settle();
    visit(QStringLiteral("settings"), top());
    if (dialog) {
      // Another theme chosen and not applied: leaving asks whether to save it.
      const QString saved = settings->logic().state().savedThemeId;
      QString other;
      for (const TaleThemeDef &theme : allTaleThemes())
        if (theme.id != saved && other.isEmpty())
          other = theme.id;
      settings->logic().pickTheme(other);
      settle();
      stop(QStringLiteral("settings: Save theme?"), [settings] { PageStack::goBack(settings); });
      settings->logic().pickTheme(saved);
      settle();
      if (QTest::currentTestFailed())
        return;
    }
    QVERIFY(back());

    QVERIFY(press(QStringLiteral("ReaderButton")));
    QVERIFY(waitFor<ReaderListScreen>());
    QVERIFY(QTest::qWaitFor([&] { return top()->findChildren<TaleListCard *>().size() > 0; }, kWaitMs));
    settle();
    visit(QStringLiteral("reader list"), top());
    stop(QStringLiteral("reader list: get a tale"),
         [this] { QVERIFY(pressNamed(QStringLiteral("Get a tale"))); });
    stop(QStringLiteral("reader list: message"), message(QStringLiteral("Could not download that tale.")));
    if (QTest::currentTestFailed())
      return;

    // The first tale's overview, and its first page played.
    TaleListCard *card = top()->findChildren<TaleListCard *>().constFirst();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() / 2));
    auto *overview = waitFor<ReaderVisitScreen>();
    QVERIFY(overview);
    QVERIFY(QTest::qWaitFor([&] { return !overview->loading(); }, kWaitMs));
    settle();
    visit(QStringLiteral("tale overview"), top());
    auto *head = overview->findChild<QWidget *>(QStringLiteral("blockHead"));
    QVERIFY(head);
    head->setFocus(Qt::TabFocusReason);
    QTest::keyClick(head, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor(
        [&] {
          auto *stage = top() ? top()->findChild<ReaderStage *>() : nullptr;
          return stage && stage->isVisible() && stage->media().shownScene().has_value();
        },
        kWaitMs));
    settle();
    visit(QStringLiteral("play"), top());
    QVERIFY(back());
    // Asked while the play screen's leaving work still ends, the overview's back waits its
    // turn.
    QCOMPARE(top(), static_cast<QWidget *>(overview));
    QVERIFY(back());
    QVERIFY(qobject_cast<ReaderListScreen *>(top()) != nullptr);
    QVERIFY(back());

    QVERIFY(press(QStringLiteral("CreatorButton")));
    QVERIFY(waitFor<CreatorTaleListScreen>());
    settle();
    visit(QStringLiteral("creator list"), top());

    QVERIFY(createTale());
    auto *editor = waitFor<TaleEditorScreen>();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitFor([&] { return editor->addPageButton()->isEnabled(); }, kWaitMs));
    settle();
    visit(QStringLiteral("tale editor"), top());
    stop(QStringLiteral("tale editor: page kind"),
         [this] { QVERIFY(press(QStringLiteral("AddPageButton"))); });
    if (QTest::currentTestFailed())
      return;

    QVERIFY(press(QStringLiteral("AddPageButton")));
    QVERIFY(answerDialog(QStringLiteral("Text")));
    QVERIFY(waitFor<PageEditorScreen>());
    settle();
    visit(QStringLiteral("text page editor"), top());
    stop(QStringLiteral("text page editor: message"), message(QStringLiteral("Could not save this tale.")));
    if (QTest::currentTestFailed())
      return;
    // The page is kept (it has words), so the next page has one to go back to.
    if (auto *words = top()->findChild<QPlainTextEdit *>())
      words->setPlainText(QStringLiteral("Once upon a time"));
    QVERIFY(leavePageEditor());

    QVERIFY(press(QStringLiteral("AddPageButton")));
    QVERIFY(answerDialog(QStringLiteral("Media")));
    QVERIFY(waitFor<PageEditorScreen>());
    settle();
    visit(QStringLiteral("media page editor"), top());
    stop(QStringLiteral("media page editor: discard"), [this] {
      // As back(): a person sees the page before leaving it again.
      if (PageStack *stack = PageStack::of(top()))
        (void)QTest::qWaitFor([&] { return stack->takesBack(); }, kWaitMs);
      PageStack::goBack(top());
    });
    if (QTest::currentTestFailed())
      return;
    QVERIFY(giveMediaPageItsMedia());
    settle();
    visit(QStringLiteral("media page editor with a photo and a sound"), top());
    QVERIFY(leavePageEditor());

    QVERIFY(press(QStringLiteral("PathsButton")));
    QVERIFY(waitFor<PathsScreen>());
    settle();
    visit(QStringLiteral("paths"), top());
    auto *paths = qobject_cast<PathsScreen *>(top());
    stop(QStringLiteral("paths: page summary"),
         [paths] { startDetached(paths->openSummary(1), "a page summary"); });
    if (QTest::currentTestFailed())
      return;
    QVERIFY(back());
    if (!dialog)
      return;

    QVERIFY(waitFor<TaleEditorScreen>());
    settle();
    stop(QStringLiteral("tale editor: delete page"),
         [this] { QVERIFY(pressNamed(QStringLiteral("Delete page"))); });
    if (QTest::currentTestFailed())
      return;
    QVERIFY(back());
    QVERIFY(waitFor<CreatorTaleListScreen>());
    QVERIFY(QTest::qWaitFor([&] { return top()->findChildren<TaleListCard *>().size() > 0; }, kWaitMs));
    settle();
    stop(QStringLiteral("creator list: delete tale"),
         [this] { QVERIFY(pressNamed(QStringLiteral("Delete"))); });
    if (QTest::currentTestFailed())
      return;
    stop(QStringLiteral("creator list: share"), [this] { QVERIFY(pressNamed(QStringLiteral("Send"))); });
    if (QTest::currentTestFailed())
      return;
    stop(QStringLiteral("creator list: Wi-Fi send"), [this] {
      QVERIFY(pressNamed(QStringLiteral("Send")));
      QVERIFY(answerDialog(QStringLiteral("On this Wi-Fi")));
      // The Wi-Fi dialog comes once the file is ready and the share listens.
      QVERIFY(QTest::qWaitFor(
          [] { return DialogOverlay::top() && DialogOverlay::top()->findChild<QrCodeView *>(); }, kWaitMs));
    });
    if (QTest::currentTestFailed())
      return;
    stop(QStringLiteral("creator list: message"), message(QStringLiteral("Could not clone this tale.")));
  }

private:
  std::unique_ptr<ProgramSandbox> _sandbox;
  std::shared_ptr<TourPreferences> _prefs;
  std::shared_ptr<TourPickers> _pickers;
  std::unique_ptr<engine::Messenger> _messenger;
  std::unique_ptr<NorvaneApp> _app;
  QStringList _dialogs;
  bool _keptDownloads = false;
  bool _ready = false;
};
